// How late the card's event callbacks run after the moment their event is
// due, against plain threads of the same process, one a card, that sleep to
// the same moments: the card's share of the lateness, apart from what any
// sleeping thread of this machine gets.
//
//   callback-lateness KIND CARDS SECONDS [shared]
//     KIND: ai-half (input double buffer, halves of 10 ms), ai-trigger (an
//     analog trigger: a re-triggered block at each rising zero crossing of
//     the default 100 Hz sine on the input) or ao-half (output double
//     buffer, halves of 10 ms).  Prints one line: the kind, the cards, the
//     events, the events missing (due before the end but never called
//     back), then p50, p90 and p99 in microseconds of the callbacks and of
//     the sleeper.  With `shared` the whole process (service threads,
//     callbacks and sleepers) runs on one core, together with a busy
//     program spinning on that core at the same priority.
//   callback-lateness buffer-lag CARDS SECONDS
//     CARDS double-buffered inputs at 1 MS/s, halves of 2^17 samples, and
//     no call of the program while they run: at random moments (every
//     0.5 ms on average) a thread reads, under one card's lock and without
//     stepping its engines, how far that card's buffer fill stands behind
//     the card's clock.  Prints: buffer-lag, the cards, the readings, then
//     p50, p90, p99 and p100 of the lag in microseconds.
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
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

const uint16_t kModels[] = {PRL_CARD_FULMAR, PRL_CARD_GANNET, PRL_CARD_EGRET, PRL_CARD_HERON};

// Puts the calling process (and every thread it makes from now on) on one
// core, the last one it may run on, and starts a busy program spinning on
// the same core at the same priority; it ends with this process.  Returns
// the busy program's pid, or -1.
pid_t share_a_core() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    int core = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) core = c;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) return -1;
    pid_t parent = getpid();
    pid_t busy = fork();
    if (busy == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        // A program of its own, as one started elsewhere is: its own
        // session (and so its own scheduling group where the system groups
        // by session).
        setsid();
        for (std::atomic<uint64_t> spin{0};; spin.fetch_add(1, std::memory_order_relaxed)) {}
    }
    return busy;
}

int buffer_lag(int cards, double seconds) {
    constexpr uint32_t kLagHalf = 1 << 17;
    constexpr uint32_t kLagInterval = 40;  // 1 MS/s
    std::vector<int16_t> in(size_t{2} * kLagHalf * cards);
    std::vector<uint16_t> handles;
    for (int i = 0; i < cards; ++i) {
        int16_t h = PRL_Register_Card(kModels[i / 4 % 4], static_cast<uint16_t>(i % 4));
        if (h < 0) {
            fprintf(stderr, "registration failed: %d\n", h);
            return 1;
        }
        uint16_t id;
        int16_t* buf = &in[size_t{2} * kLagHalf * i];
        PRL_AI_AsyncDblBufferMode(h, 1);
        PRL_AI_ContBufferSetup(h, buf, kLagHalf, &id);
        PRL_AI_ContBufferSetup(h, buf + kLagHalf, kLagHalf, &id);
        if (int16_t s = PRL_AI_ContReadChannel(h, 0, 0, kLagHalf, kLagInterval, kLagInterval,
                                               PRL_ASYNCH_OP);
            s != 0) {
            fprintf(stderr, "start failed: %d\n", s);
            return 1;
        }
        handles.push_back(static_cast<uint16_t>(h));
    }
    std::vector<std::shared_ptr<Card>> held;
    for (uint16_t h : handles) held.push_back(find_card(h));
    // The first slice of every card is let pass before the readings begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::mt19937_64 random(12345);
    std::exponential_distribution<double> gap(1.0 / 500e-6);
    std::uniform_int_distribution<size_t> which(0, held.size() - 1);
    std::vector<double> lag;
    Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(seconds));
    for (Clock::time_point t = Clock::now(); t < end;) {
        t +=
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gap(random)));
        std::this_thread::sleep_until(t);
        Card& card = *held[which(random)];
        std::lock_guard hold(card.monitor.mutex);
        Acquisition& a = acquisition(card);
        Ticks now = now_ticks();
        int64_t behind = a.samples_due(now) - a.view().produced;
        lag.push_back(static_cast<double>(std::max<int64_t>(0, behind)) * kLagInterval /
                      kTicksPerSecond * 1e6);
    }
    for (uint16_t h : handles) {
        uint32_t a, b;
        PRL_AI_AsyncClear(h, &a, &b);
        PRL_Release_Card(h);
    }
    printf("buffer-lag %d %zu %.0f %.0f %.0f %.0f\n", cards, lag.size(), percentile(lag, 0.5),
           percentile(lag, 0.9), percentile(lag, 0.99), percentile(lag, 1.0));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "sleep-loop") == 0) return sleep_loop(atoi(argv[2]));
    if (argc == 4 && strcmp(argv[1], "buffer-lag") == 0)
        return buffer_lag(atoi(argv[2]), atof(argv[3]));
    bool shared = argc == 5 && strcmp(argv[4], "shared") == 0;
    if (argc != 4 && !shared) {
        fprintf(stderr, "usage: %s ai-half|ai-trigger|ao-half CARDS SECONDS [shared]\n", argv[0]);
        return 2;
    }
    std::string kind = argv[1];
    int cards = atoi(argv[2]);
    double seconds = atof(argv[3]);
    if (kind != "ai-half" && kind != "ai-trigger" && kind != "ao-half") return 2;
    pid_t busy = -1;
    if (shared && (busy = share_a_core()) < 0) {
        perror("one core shared with a busy program");
        return 1;
    }

    const uint16_t* models = kModels;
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
    size_t missing = 0;
    for (CardRun& r : runs) {
        uint32_t a, b;
        if (kind == "ao-half") PRL_AO_AsyncClear(r.handle, &a, 0);
        else PRL_AI_AsyncClear(r.handle, &a, &b);
        size_t n = std::min(r.count.load(std::memory_order_acquire), kMaxEvents);
        size_t k = 0;
        for (; k < n; ++k) {
            Clock::time_point t = real_time_of(due(kind, r, k));
            if (t > end) break;
            late.push_back(std::chrono::duration<double, std::micro>(r.seen[k] - t).count());
        }
        // Events due by the end that never came (the last one due may be
        // under way at the clear).
        while (k < kMaxEvents && real_time_of(due(kind, r, k)) < end - std::chrono::milliseconds(5))
            ++k, ++missing;
        PRL_Release_Card(r.handle);
    }
    if (busy > 0) {
        kill(busy, SIGKILL);
        waitpid(busy, nullptr, 0);
    }
    printf("%s %d %zu %zu %.0f %.0f %.0f %.0f %.0f %.0f\n", kind.c_str(), cards, late.size(),
           missing, percentile(late, 0.5), percentile(late, 0.9), percentile(late, 0.99),
           percentile(slept, 0.5), percentile(slept, 0.9), percentile(slept, 0.99));
    return 0;
}
