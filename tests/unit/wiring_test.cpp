// The outputs wired to the inputs: an input sees the level its output drove
// at the moment of each sample, also while the library produces the input's
// samples some milliseconds after the output played them; the history of
// levels it reads, against a plain list of the changes; a wired input
// filled as it reads one sample at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "card_peek.h"
#include "cardsim/card.h"
#include "cardsim/convert.h"
#include "cardsim/group.h"
#include "cardsim/output.h"
#include "cardsim/output_history.h"
#include "cardsim/sampler.h"
#include "cardsim/waveform.h"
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

namespace {

// The level output `channel` of `card` drove at each of `count` moments
// from `first` on, one tick apart.
std::vector<double> levels_every_tick(const cardsim::Card& card, size_t channel, Ticks first,
                                      int64_t count) {
    std::vector<double> got(static_cast<size_t>(count), -99.0);
    OutputHistory::Cursor cursor;
    card.ao_history.levels(channel, first, 1, count, card.ao_volts[channel], cursor,
                           [&](int64_t a, int64_t b, double v) {
                               for (int64_t j = a; j < b; ++j) got[static_cast<size_t>(j)] = v;
                           });
    return got;
}

// What a played output drives: update u's moment, and the level it drives
// on entry c of its channel list; `total` updates (UINT64_MAX: no end).
struct Timeline {
    std::vector<uint16_t> channels;
    uint64_t total;
    std::function<Ticks(uint64_t)> moment;
    std::function<double(uint64_t, size_t)> level;
};

// After a step of `card` to `t`: each channel of the timeline reads at
// every tick as the timeline gives it, as far back as the history holds,
// and each of `inputs`, wired
// to the last channel of the list and read on from `read_to`, reads the
// codes of those levels.
void expect_timeline(cardsim::Card& card, const Timeline& line, Ticks start, Ticks t,
                     std::vector<cardsim::InputSampler>& inputs, std::vector<Ticks>& read_to) {
    const size_t nch = line.channels.size();
    // The updates played by t, and the oldest of them still held.
    uint64_t played = 0;
    while (played < line.total && line.moment(played) <= t) ++played;
    ASSERT_GT(played, 0u);
    uint64_t oldest = played > OutputHistory::kMostChanges ? played - OutputHistory::kMostChanges
                                                           : 0;
    const Ticks from = line.moment(oldest);
    for (size_t c = 0; c < nch; ++c) {
        const uint16_t ch = line.channels[c];
        ASSERT_EQ(card.ao_volts[ch], line.level(played - 1, c)) << "channel " << ch;
        std::vector<double> got = levels_every_tick(card, ch, from, t + 1 - from);
        uint64_t u = oldest;
        for (Ticks m = from; m <= t; ++m) {
            while (u + 1 < played && line.moment(u + 1) <= m) ++u;
            ASSERT_EQ(got[static_cast<size_t>(m - from)], line.level(u, c))
                << "channel " << ch << " at tick " << m - start;
        }
    }
    const size_t c = nch - 1;
    const cardsim::InputRange& range = cardsim::kInputRanges[card.ai_range[line.channels[c]] - 1];
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Ticks interval = inputs[i].interval();
        Ticks first = std::max(read_to[i], from);
        int64_t count = (t - first) / interval + 1;
        std::vector<int16_t> codes(static_cast<size_t>(count));
        inputs[i].fill(codes.data(), 1, count, first);
        uint64_t u = oldest;
        for (int64_t j = 0; j < count; ++j) {
            Ticks m = first + j * interval;
            while (u + 1 < played && line.moment(u + 1) <= m) ++u;
            ASSERT_EQ(codes[static_cast<size_t>(j)], cardsim::input_code(line.level(u, c), range))
                << "input every " << interval << " at tick " << m - start;
        }
        read_to[i] = first + count * interval;
    }
}

// Random codes, now and then one beyond 0..4095.
std::vector<uint16_t> random_codes(std::mt19937& rng, size_t n) {
    std::vector<uint16_t> codes(n);
    for (uint16_t& code : codes)
        code = rng() % 9 == 0 ? static_cast<uint16_t>(rng()) : rng() % 4096;
    return codes;
}

}  // namespace

// Stretches of updates driven at once leave the levels, and the history of
// them, that driving their codes one by one leaves: on several channels of
// different polarity and reference (one changed between stretches), with
// codes beyond 0..4095, a channel listed twice, an output's first change,
// a stretch that goes back in time, and stretches longer than the history.
TEST(Wiring, AStretchDrivesAsItsCodesOneByOne) {
    ASSERT_TRUE(g_environment.ready());
    uint16_t h_bulk = simtest::registered(PRL_CARD_FULMAR, 2);
    uint16_t h_one = simtest::registered(PRL_CARD_FULMAR, 3);
    std::shared_ptr<cardsim::Card> bulk = cardsim::find_card(h_bulk);
    std::shared_ptr<cardsim::Card> one = cardsim::find_card(h_one);
    ASSERT_TRUE(bulk && one);
    {
        const auto hold_bulk = simtest::hold_card(*bulk);
        const auto hold_one = simtest::hold_card(*one);
        for (cardsim::Card* c : {bulk.get(), one.get()}) {
            c->ao_bipolar[1] = false;
            c->ao_ref[1] = 5.0;
        }
        std::mt19937 rng(5);
        struct Stretch {
            std::vector<uint16_t> channels;
            uint64_t count;
            Ticks interval;
            Ticks back;  // how far before the last moment it begins
        };
        const uint64_t ring = OutputHistory::kMostChanges;
        const Stretch stretches[] = {
            {{0}, 1, 40, 0},           {{1, 0}, 300, 7, 0},       {{0, 1}, 1000, 1, 500},
            {{0}, ring + 1234, 3, 0},  {{1, 0}, 5, 40, 0},        {{0, 0, 1}, 200, 11, 0},
            {{1}, 2 * ring + 9, 2, 0}, {{0, 1}, ring - 3, 5, 50}, {{0, 1}, 7, 40, 0},
        };
        Ticks t = 1 << 20;
        int n = 0;
        for (const Stretch& s : stretches) {
            SCOPED_TRACE(n);
            if (n++ == 4)
                for (cardsim::Card* c : {bulk.get(), one.get()}) c->ao_ref[0] = 2.5;
            const size_t nch = s.channels.size();
            std::vector<uint16_t> codes(s.count * nch);
            for (uint16_t& code : codes)
                code = rng() % 9 == 0 ? static_cast<uint16_t>(rng()) : rng() % 4096;
            Ticks first = t - s.back;
            bulk->drive_outputs(s.channels.data(), nch, codes.data(), s.count, first, s.interval);
            for (uint64_t j = 0; j < s.count; ++j)
                for (size_t c = 0; c < nch; ++c)
                    one->drive_output(s.channels[c], codes[j * nch + c],
                                      first + static_cast<Ticks>(j) * s.interval);
            t = first + static_cast<Ticks>(s.count - 1) * s.interval;
            for (size_t ch : {size_t{0}, size_t{1}}) {
                ASSERT_EQ(bulk->ao_volts[ch], one->ao_volts[ch]) << "channel " << ch;
                Ticks from = (1 << 20) - 1000;
                int64_t span = t + 1000 - from;
                std::vector<double> got = levels_every_tick(*bulk, ch, from, span);
                std::vector<double> want = levels_every_tick(*one, ch, from, span);
                auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin());
                ASSERT_TRUE(g == got.end())
                    << "channel " << ch << " at tick " << from + (g - got.begin()) << ": " << *g
                    << " against " << *w;
            }
            t += 40;
        }
    }
    EXPECT_EQ(PRL_Release_Card(h_bulk), 0);
    EXPECT_EQ(PRL_Release_Card(h_one), 0);
}

// A waveform output stepped as the service thread steps it, to moments
// anywhere within a period or a pass, reads at every tick as its timeline
// gives it, as far back as the history holds: passes with a break between
// them on two channels, and double-buffered halves on one channel with
// steps longer than the history.  Two inputs of different rates wired to
// that output, read after each step, read the same levels.
TEST(Wiring, APlayedOutputReadsAsItsTimeline) {
    ASSERT_TRUE(g_environment.ready());
    uint16_t h = simtest::registered(PRL_CARD_FULMAR, 2);
    std::shared_ptr<cardsim::Card> card = cardsim::find_card(h);
    ASSERT_TRUE(card);
    std::mt19937 rng(6);
    struct Case {
        std::vector<uint16_t> channels;
        uint32_t updates, iterations;
        Ticks interval, pass_break;
        bool double_buffer;
        std::vector<Ticks> steps;  // ticks from one step to the next
    };
    const Case cases[] = {
        {{0, 1}, 1000, 3, 7, 13, false, {1, 6, 3000, 7007, 13, 20, 5000, 100000}},
        {{1}, 50000, 0, 3, 0, true, {2, 30001, 450000, 100, 300000, 199999, 1}},
    };
    {
        const auto hold = simtest::hold_card(*card);
        card->ao_bipolar[1] = false;
        card->ao_ref[1] = 5.0;
        Ticks t = 1 << 20;
        for (const Case& k : cases) {
            SCOPED_TRACE(k.double_buffer ? "halves" : "passes");
            const size_t nch = k.channels.size();
            std::vector<uint16_t> buffer[2] = {random_codes(rng, k.updates * nch),
                                               random_codes(rng, k.updates * nch)};
            cardsim::WaveformSetup setup;
            setup.channels = k.channels;
            setup.updates = k.updates;
            setup.iterations = k.iterations;
            setup.interval = k.interval;
            setup.pass_break = k.pass_break;
            setup.double_buffer = k.double_buffer;
            setup.buffer[0] = buffer[0].data();
            setup.buffer[1] = buffer[1].data();
            const Ticks start = t;
            cardsim::waveform(*card).start(*card, setup, start);
            Timeline line;
            line.channels = k.channels;
            line.total = k.iterations ? uint64_t{k.iterations} * k.updates : UINT64_MAX;
            line.moment = [&](uint64_t u) {
                uint64_t pass = u / k.updates, pos = u % k.updates;
                return start + static_cast<Ticks>(pass) * (k.updates * k.interval + k.pass_break) +
                       static_cast<Ticks>(pos) * k.interval;
            };
            line.level = [&](uint64_t u, size_t c) {
                uint64_t pass = u / k.updates, pos = u % k.updates;
                const uint16_t ch = k.channels[c];
                return cardsim::output_volts(buffer[k.double_buffer ? pass % 2 : 0][pos * nch + c],
                                             card->ao_bipolar[ch], card->ao_ref[ch]);
            };
            std::vector<cardsim::InputSampler> inputs;
            for (Ticks interval : {Ticks{5}, Ticks{40}})
                inputs.emplace_back(*card, k.channels.back(), interval);
            std::vector<Ticks> read_to(inputs.size(), start);
            for (Ticks step : k.steps) {
                t += step;
                SCOPED_TRACE(t - start);
                card->advance_all(t);
                ASSERT_NO_FATAL_FAILURE(expect_timeline(*card, line, start, t, inputs, read_to));
            }
            cardsim::waveform(*card).stop(*card);
            t += 1000;
        }
    }
    EXPECT_EQ(PRL_Release_Card(h), 0);
}

// A group waveform of a Lapwing, stepped to moments anywhere within an
// update interval or a pass, reads at every tick as its timeline gives it,
// as the waveform output does: passes by DMA of a group AB list over both
// sides, passes of group B from its FIFO, and double-buffered halves of
// group A with steps longer than the history.
TEST(Wiring, APlayedGroupReadsAsItsTimeline) {
    ASSERT_TRUE(g_environment.ready());
    uint16_t h = simtest::registered(PRL_CARD_LAPWING, 0);
    std::shared_ptr<cardsim::Card> card = cardsim::find_card(h);
    ASSERT_TRUE(card);
    std::mt19937 rng(7);
    struct Case {
        uint16_t group;
        std::vector<uint16_t> channels;
        uint32_t updates, iterations;
        uint32_t interval;
        enum { Dma, Fifo, Halves } source;  // Halves: double-buffered DMA
        std::vector<Ticks> steps;           // ticks from one step to the next
    };
    const Case cases[] = {
        {PRL_AO_GROUP_AB, {0, 5, 2}, 1000, 3, 7, Case::Dma, {1, 6, 3000, 7007, 13, 5000, 100000}},
        {PRL_AO_GROUP_B, {6, 4}, 400, 5, 3, Case::Fifo, {2, 500, 1199, 1, 3000}},
        {PRL_AO_GROUP_A, {1}, 50000, 0, 3, Case::Halves, {2, 30001, 450000, 300000, 199999, 1}},
    };
    {
        const auto hold = simtest::hold_card(*card);
        card->ao_bipolar[5] = card->ao_bipolar[6] = false;
        card->ao_ref[5] = 5.0;
        Ticks t = 1 << 20;
        for (const Case& k : cases) {
            SCOPED_TRACE(k.group);
            const size_t nch = k.channels.size();
            std::vector<uint16_t> buffer[2] = {random_codes(rng, k.updates * nch),
                                               random_codes(rng, k.updates * nch)};
            cardsim::OutputState& state = cardsim::output_state(*card);
            state.buffers.clear();
            for (const std::vector<uint16_t>& b : buffer)
                state.buffers.push_back({b.data(), static_cast<uint32_t>(b.size())});
            state.double_buffer = k.source == Case::Halves;
            if (k.source == Case::Fifo)
                state.fifo[cardsim::channel_side(k.channels[0])] = buffer[0];
            cardsim::GroupOutput& group = cardsim::group_output(*card);
            ASSERT_STATUS(group.setup(k.group, k.channels), 0);
            cardsim::GroupStartArgs args;
            args.group = k.group;
            args.buffer = k.source == Case::Fifo ? PRL_AO_FIFO_BUFFER : 0;
            args.buffer2 = 1;
            args.updates = k.updates;
            args.iterations = k.iterations;
            args.interval = k.interval;
            const Ticks start = t;
            ASSERT_STATUS(group.start(*card, args, start), 0);
            Timeline line;
            line.channels = k.channels;
            line.total = k.iterations ? uint64_t{k.iterations} * k.updates : UINT64_MAX;
            line.moment = [&](uint64_t u) { return start + static_cast<Ticks>(u * k.interval); };
            line.level = [&](uint64_t u, size_t c) {
                uint64_t pass = u / k.updates, pos = u % k.updates;
                const uint16_t ch = k.channels[c];
                return cardsim::output_volts(
                    buffer[k.source == Case::Halves ? pass % 2 : 0][pos * nch + c],
                    card->ao_bipolar[ch], card->ao_ref[ch]);
            };
            std::vector<cardsim::InputSampler> inputs;
            for (Ticks interval : {Ticks{5}, Ticks{40}})
                inputs.emplace_back(*card, k.channels.back(), interval);
            std::vector<Ticks> read_to(inputs.size(), start);
            for (Ticks step : k.steps) {
                t += step;
                SCOPED_TRACE(t - start);
                card->advance_all(t);
                ASSERT_NO_FATAL_FAILURE(expect_timeline(*card, line, start, t, inputs, read_to));
            }
            group.stop(*card);
            state.buffers.clear();
            for (std::vector<uint16_t>& f : state.fifo) f.clear();
            t += 1000;
        }
    }
    EXPECT_EQ(PRL_Release_Card(h), 0);
}
