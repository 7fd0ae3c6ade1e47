// How late the card's event callbacks run after the moment their event is
// due, against plain threads of the same process, one a card, that sleep to
// the same moments: the card's share of the lateness, apart from what any
// sleeping thread of this machine gets.
//
//   callback-lateness KIND CARDS SECONDS
//     KIND: ai-half (input double buffer, halves of 10 ms), ai-trigger (an
//     analog trigger: a re-triggered block at each rising zero crossing of
//     the default 100 Hz sine on the input) or ao-half (output double
//     buffer, halves of 10 ms).  Prints one line: the kind, the cards, the
//     events, then p50, p90 and p99 in microseconds of the callbacks and
//     of the sleeper.
//   callback-lateness sleep-loop MILLISECONDS
//     Sleeps in a loop of that period until killed (the reference of the
//     processor share of a waiting program).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cardsim/acquisition.h"
#include "cardsim/card.h"
#include "cardsim/clock.h"
#include "prlio/prlio.h"

using namespace cardsim;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kHalf = 1000;     // samples or codes of a half
constexpr uint32_t kInterval = 400;  // ticks: 100 kHz, a half every 10 ms
constexpr uint32_t kBlock = 100;     // samples of a triggered block (1 ms)
constexpr double kSineHz = 100.0;    // the default input signal
constexpr size_t kMaxEvents = 1 << 16;

struct CardRun {
    uint16_t handle = 0;
    Ticks origin = 0;  // halves: the first sample or update; trigger: the start
    std::vector<Clock::time_point> seen = std::vector<Clock::time_point>(kMaxEvents);
    std::atomic<size_t> count{0};
};

void record(int, void* arg) {
    auto* run = static_cast<CardRun*>(arg);
    size_t n = run->count.load(std::memory_order_relaxed);
    if (n < kMaxEvents) run->seen[n] = Clock::now();
    run->count.store(n + 1, std::memory_order_release);
}

// The moment event n of a run is due.
Ticks due(const std::string& kind, const CardRun& run, size_t n) {
    if (kind == "ai-trigger") {
        // Rising zero crossings of the sine, which starts at phase 0 on the
        // card's clock; the block is triggered by the first sample after it
        // (a scan interval at most, 10 us).
        Ticks period = static_cast<Ticks>(kTicksPerSecond / kSineHz);
        Ticks first = (run.origin / period + 1) * period;
        return first + static_cast<Ticks>(n) * period;
    }
    return run.origin + static_cast<Ticks>((n + 1) * kHalf - 1) * kInterval;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

int sleep_loop(int ms) {
    auto next = Clock::now();
    for (;;) {
        next += std::chrono::milliseconds(ms);
        std::this_thread::sleep_until(next);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "sleep-loop") == 0) return sleep_loop(atoi(argv[2]));
    if (argc != 4) {
        fprintf(stderr, "usage: %s ai-half|ai-trigger|ao-half CARDS SECONDS\n", argv[0]);
        return 2;
    }
    std::string kind = argv[1];
    int cards = atoi(argv[2]);
    double seconds = atof(argv[3]);
    if (kind != "ai-half" && kind != "ai-trigger" && kind != "ao-half") return 2;

    const uint16_t models[] = {PRL_CARD_FULMAR, PRL_CARD_GANNET, PRL_CARD_EGRET, PRL_CARD_HERON};
    std::vector<CardRun> runs(static_cast<size_t>(cards));
    std::vector<int16_t> in(2 * kHalf * cards);
    std::vector<uint16_t> out(2 * kHalf * cards, 2048);
    for (int i = 0; i < cards; ++i) {
        int16_t h = PRL_Register_Card(models[i / 4 % 4], static_cast<uint16_t>(i % 4));
        if (h < 0) {
            fprintf(stderr, "registration failed: %d\n", h);
            return 1;
        }
        runs[i].handle = static_cast<uint16_t>(h);
    }
    for (int i = 0; i < cards; ++i) {
        CardRun& r = runs[i];
        uint16_t h = r.handle, id;
        int16_t s = 0;
        if (kind == "ao-half") {
            PRL_AO_AsyncDblBufferMode(h, 1);
            PRL_AO_ContBufferSetup(h, &out[2 * kHalf * i], kHalf, &id);
            PRL_AO_ContBufferSetup(h, &out[2 * kHalf * i + kHalf], kHalf, &id);
            PRL_AO_EventCallBackEx(h, 1, PRL_AO_EVT_DBHALF, record, &r);
            Ticks before = now_ticks();
            s = PRL_AO_ContWriteChannel(h, 0, 0, kHalf, 0, kInterval, 0, PRL_ASYNCH_OP);
            r.origin = (before + now_ticks()) / 2;  // the first update: the start call
        } else {
            int16_t* buf = &in[2 * kHalf * i];
            if (kind == "ai-half") {
                PRL_AI_AsyncDblBufferMode(h, 1);
                PRL_AI_ContBufferSetup(h, buf, kHalf, &id);
                PRL_AI_ContBufferSetup(h, buf + kHalf, kHalf, &id);
                PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_DBHALF, record, &r);
            } else {
                PRL_AI_Config(h, 0, PRL_AI_TRGSRC_ANALOG | PRL_AI_TRGMOD_POST | PRL_AI_TRG_RETRIG,
                              0, 0, 0, 0);
                PRL_AIO_Config(h, PRL_AIO_TIMEBASE_INTERNAL, PRL_AIO_ANATRIG_ABOVE_HIGH, 128, 128);
                PRL_AI_ContBufferSetup(h, buf, kBlock, &id);
                PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_TRIGGER, record, &r);
            }
            s = PRL_AI_ContReadChannel(h, 0, 0, kind == "ai-half" ? kHalf : kBlock, kInterval,
                                       kInterval, PRL_ASYNCH_OP);
            std::shared_ptr<Card> held = find_card(h);
            std::lock_guard hold(held->monitor.mutex);
            const Acquisition::View run = acquisition(*held).view();
            r.origin = kind == "ai-half" ? run.conv_start : run.armed_at;
        }
        if (s != 0) {
            fprintf(stderr, "start failed: %d\n", s);
            return 1;
        }
    }

    // The sleepers: a thread for each card, sleeping to its card's moments
    // in turn, so that as many threads wake at each moment as there are
    // callbacks due then.
    Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(seconds));
    std::vector<std::vector<double>> slept_by(runs.size());
    std::vector<std::thread> sleepers;
    for (size_t i = 0; i < runs.size(); ++i) {
        std::vector<Clock::time_point> moments;
        for (size_t n = 0; n < kMaxEvents; ++n) {
            Clock::time_point t = real_time_of(due(kind, runs[i], n));
            if (t > end) break;
            moments.push_back(t);
        }
        sleepers.emplace_back([moments = std::move(moments), &out = slept_by[i]] {
            for (Clock::time_point t : moments) {
                if (Clock::now() > t) continue;  // behind already: not a sleep
                std::this_thread::sleep_until(t);
                out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
            }
        });
    }
    for (std::thread& t : sleepers) t.join();
    std::vector<double> slept;
    for (const auto& v : slept_by) slept.insert(slept.end(), v.begin(), v.end());
    std::this_thread::sleep_until(end);

    std::vector<double> late;
    for (CardRun& r : runs) {
        uint32_t a, b;
        if (kind == "ao-half") PRL_AO_AsyncClear(r.handle, &a, 0);
        else PRL_AI_AsyncClear(r.handle, &a, &b);
        size_t n = std::min(r.count.load(std::memory_order_acquire), kMaxEvents);
        for (size_t k = 0; k < n; ++k) {
            Clock::time_point t = real_time_of(due(kind, r, k));
            if (t > end) break;
            late.push_back(std::chrono::duration<double, std::micro>(r.seen[k] - t).count());
        }
        PRL_Release_Card(r.handle);
    }
    printf("%s %d %zu %.0f %.0f %.0f %.0f %.0f %.0f\n", kind.c_str(), cards, late.size(),
           percentile(late, 0.5), percentile(late, 0.9), percentile(late, 0.99),
           percentile(slept, 0.5), percentile(slept, 0.9), percentile(slept, 0.99));
    return 0;
}
