// The outputs wired to the inputs: an input sees the level its output drove
// at the moment of each sample, also while the library produces the input's
// samples some milliseconds after the output played them; the history of
// levels it reads, against a plain list of the changes; a wired input
// filled as it reads one sample at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "card_peek.h"
#include "cardsim/card.h"
#include "cardsim/output_history.h"
#include "cardsim/sampler.h"
#include "prlio/prlio.h"
#include "sim_fixture.h"
#include "statuses.h"

using cardsim::OutputHistory;
using cardsim::Ticks;

namespace {

const simtest::SimEnvironment g_environment("wiring_test", "[wiring]\nao_to_ai = true\n");

int16_t ai_buf[4000];
uint16_t ao_buf[64];

// Polls a check call until it says the operation stopped (at most 5 s).
template <class Check>
bool wait_stopped(Check check) {
    for (int i = 0; i < 500; ++i) {
        uint32_t stopped = 0, count = 0;
        if (check(&stopped, &count) != 0) return false;
        if (stopped) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// A ramp of 64 steps, each 100 us long, played four times, acquired at
// 100 kHz: the input shows every step of every pass, about ten samples each,
// rising within a pass.
TEST(Wiring, AnInputFollowsItsOutputUpdateByUpdate) {
    ASSERT_TRUE(g_environment.ready());
    int16_t h = PRL_Register_Card(PRL_CARD_FULMAR, 0);
    ASSERT_GE(h, 0);
    const uint16_t card = static_cast<uint16_t>(h);
    for (int i = 0; i < 64; ++i) ao_buf[i] = static_cast<uint16_t>(i * 64);
    uint16_t ai_id, ao_id;
    ASSERT_STATUS(PRL_AI_ContBufferSetup(card, ai_buf, 4000, &ai_id), 0);
    ASSERT_STATUS(PRL_AO_ContBufferSetup(card, ao_buf, 64, &ao_id), 0);
    ASSERT_STATUS(PRL_AI_ContReadChannel(card, 0, ai_id, 4000, 400, 400, PRL_ASYNCH_OP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_STATUS(PRL_AO_ContWriteChannel(card, 0, ao_id, 64, 4, 4000, 0, PRL_ASYNCH_OP), 0);
    ASSERT_TRUE(
        wait_stopped([&](uint32_t* s, uint32_t* c) { return PRL_AO_AsyncCheck(card, s, c); }));
    ASSERT_TRUE(
        wait_stopped([&](uint32_t* s, uint32_t* c) { return PRL_AI_AsyncCheck(card, s, c); }));
    uint32_t start = 0, count = 0;
    PRL_AI_AsyncClear(card, &start, &count);
    PRL_AO_AsyncClear(card, &count, 0);
    ASSERT_STATUS(PRL_Release_Card(card), 0);

    // The runs of equal codes while the output played.
    std::vector<std::pair<int16_t, int>> runs;
    for (int16_t code : ai_buf) {
        if (runs.empty() || runs.back().first != code) runs.push_back({code, 0});
        ++runs.back().second;
    }
    // Before the output started the input read its level 0 V; after it
    // ended, its last code.  In between: 4 passes of 64 steps.
    ASSERT_GE(runs.size(), 4u * 64u) << "the input saw " << runs.size() << " levels";
    int rises = 0, inner = 0;
    for (size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].first > runs[i - 1].first) ++rises;
        if (i + 1 < runs.size() && runs[i].second >= 8 && runs[i].second <= 12) ++inner;
    }
    EXPECT_GE(rises, 4 * 63);
    EXPECT_GE(inner, 4 * 64 - 8);  // the steps' length, but for a few at the edges
}

namespace {

// The history as a plain list: every change kept in order (a change before
// the last one drops those after it), the oldest dropped beyond the limit,
// the level before the oldest kept; a level found by a search of them all.
struct PlainHistory {
    std::deque<std::pair<Ticks, double>> changes;
    double before = 0.0;
    bool changed = false;
    void record(Ticks at, double earlier, double volts) {
        if (changes.empty()) before = earlier;
        changed = true;
        while (!changes.empty() && changes.back().first > at) changes.pop_back();
        changes.emplace_back(at, volts);
        while (changes.size() > OutputHistory::kMostChanges) {
            before = changes.front().second;
            changes.pop_front();
        }
    }
    double level_at(Ticks at, double now) const {
        if (!changed) return now;
        auto after = std::upper_bound(changes.begin(), changes.end(), at,
                                      [](Ticks t, const auto& c) { return t < c.first; });
        return after == changes.begin() ? before : std::prev(after)->second;
    }
};

}  // namespace

// Changes a few ticks apart and some at the same tick, now and then one
// that goes back in time, more of them than the history keeps: the level at
// any moment, read with one cursor in time order, out of order and in
// stretches of samples, is the plain list's.
TEST(OutputHistoryTest, LevelsAsAPlainListOfTheChangesGivesThem) {
    std::mt19937_64 rng(3);
    OutputHistory history;
    PlainHistory plain[2];
    double level[2] = {0.0, 0.0};
    Ticks t = 1000;
    auto check = [&](size_t ch) {
        OutputHistory::Cursor cursor;
        Ticks from = plain[ch].changes.empty() ? 0 : plain[ch].changes.front().first - 50;
        for (Ticks at = from; at <= t + 50; at += 1 + static_cast<Ticks>(rng() % 9))
            ASSERT_EQ(history.level_at(ch, at, level[ch], cursor),
                      plain[ch].level_at(at, level[ch]))
                << "in order at " << at;
        for (int i = 0; i < 2000; ++i) {
            Ticks at = from + static_cast<Ticks>(rng() % static_cast<uint64_t>(t + 100 - from));
            ASSERT_EQ(history.level_at(ch, at, level[ch], cursor),
                      plain[ch].level_at(at, level[ch]))
                << "out of order at " << at;
        }
        for (Ticks interval : {Ticks{0}, Ticks{1}, Ticks{3}, Ticks{40}, Ticks{5000}}) {
            const int64_t n = 3000;
            std::vector<double> got(n, -99.0);
            history.levels(ch, from, interval, n, level[ch], cursor,
                           [&](int64_t a, int64_t b, double v) {
                               for (int64_t j = a; j < b; ++j) got[j] = v;
                           });
            for (int64_t j = 0; j < n; ++j)
                ASSERT_EQ(got[j], plain[ch].level_at(from + j * interval, level[ch]))
                    << "every " << interval << ", sample " << j;
        }
    };
    // Output 1 is not driven at first: it reads its present level.
    level[1] = 2.5;
    ASSERT_NO_FATAL_FAILURE(check(1));
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < OutputHistory::kMostChanges / 2 + 777; ++i) {
            size_t ch = rng() % 5 == 0 ? 1 : 0;
            t += static_cast<Ticks>(rng() % 4);  // some at the same tick
            Ticks at = rng() % 1000 == 0 ? t - static_cast<Ticks>(rng() % 200) : t;
            double volts = static_cast<double>(rng() % 4096) / 400.0 - 5.0;
            history.record(ch, at, level[ch], volts);
            plain[ch].record(at, level[ch], volts);
            level[ch] = volts;
        }
        ASSERT_NO_FATAL_FAILURE(check(0));
        ASSERT_NO_FATAL_FAILURE(check(1));
    }
}

// A wired input filled in stretches reads what it reads one sample at a
// time, while its output changes at every few samples and now and then
// goes back in time.
TEST(Wiring, AFilledInputReadsAsItsSamplesOneByOne) {
    ASSERT_TRUE(g_environment.ready());
    uint16_t h = simtest::registered(PRL_CARD_FULMAR, 1);
    std::shared_ptr<cardsim::Card> card = cardsim::find_card(h);
    ASSERT_TRUE(card);
    {
        const auto hold = simtest::hold_card(*card);
        std::mt19937 rng(4);
        Ticks t = 1 << 20;
        for (int i = 0; i < 100000; ++i) {
            t += 1 + static_cast<Ticks>(rng() % 150);
            card->drive_output(0, static_cast<uint16_t>(rng() % 4096), rng() % 500 ? t : t - 900);
        }
        for (Ticks interval : {Ticks{1}, Ticks{40}, Ticks{400}}) {
            SCOPED_TRACE(interval);
            cardsim::InputSampler filled(*card, 0, interval), one(*card, 0, interval);
            Ticks first = t - 2000000;
            for (int64_t n : {1, 10000, 30000}) {
                std::vector<int16_t> got(n);
                filled.fill(got.data(), 1, n, first);
                for (int64_t j = 0; j < n; ++j)
                    ASSERT_EQ(got[j], one.code_at(first + j * interval)) << j;
                first += n * interval / 2;  // the next stretch half over this one
            }
        }
    }
    EXPECT_EQ(PRL_Release_Card(h), 0);
}
