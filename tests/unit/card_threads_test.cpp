// The card library under threads: releases that meet each other and the
// card's own callbacks, callbacks of two cards that call each other's card,
// waits that a release must end, events far faster than callbacks take them,
// handles given out again and again, counts and intervals at the top of
// their range, and samples that appear while the program makes no calls.
//
// A test that would deadlock fails through a watchdog instead of hanging.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "card_peek.h"
#include "cardsim/acquisition.h"
#include "cardsim/card.h"
#include "prlio/prlio.h"
#include "sim_fixture.h"

using namespace cardsim;
using namespace std::chrono_literals;

namespace {

// Trigger pulses one tick apart, from 1 ms after each start.
const char* kConfig = R"(
time_scale = 1.0
[trigger]
first = 0.001
period = 25e-9
)";

const simtest::SimEnvironment g_environment("card_threads_test", kConfig);

// Ends the test program when a test has not finished in time: a deadlock
// fails the test instead of hanging it.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, const char* what) : what_(what) {
        thread_ = std::thread([this, limit] {
            std::unique_lock<std::mutex> hold(lock_);
            if (!done_cv_.wait_for(hold, limit, [this] { return done_; })) {
                fprintf(stderr, "watchdog: %s did not finish (deadlock?)\n", what_);
                _exit(3);
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

private:
    const char* what_;
    std::mutex lock_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

uint16_t reg(uint16_t type, uint16_t number) {
    int16_t h = PRL_Register_Card(type, number);
    EXPECT_GE(h, 0) << "card " << type << " " << number;
    return static_cast<uint16_t>(h);
}

// Double-buffered input of channel 0: halves of `half` samples at `interval`.
void start_halves(uint16_t h, int16_t* a, int16_t* b, uint32_t half, uint32_t interval) {
    uint16_t id;
    ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, a, half, &id), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, b, half, &id), 0);
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, half, interval, interval, PRL_ASYNCH_OP), 0);
}

using simtest::acquisition_view;
using simtest::peek;

// ---------------------------------------------------------------------------
// Releases

struct ReleaseRace {
    uint16_t card = 0;
    std::atomic<bool> entered{false};
    std::atomic<int> status{1};  // of the release made from the callback
    std::atomic<int> sleep_us{0};
};

void release_from_callback(int, void* arg) {
    auto* r = static_cast<ReleaseRace*>(arg);
    if (r->entered.exchange(true)) return;
    std::this_thread::sleep_for(std::chrono::microseconds(r->sleep_us.load()));
    r->status = PRL_Release_Card(r->card);
}

void slow_callback(int, void* arg) {
    static_cast<std::atomic<bool>*>(arg)->store(true);
    std::this_thread::sleep_for(20ms);
}

TEST(Release, ACallbackAndTheProgramReleaseTheCardAtOnce) {
    ASSERT_TRUE(g_environment.ready());
    Watchdog dog(30s, "releases meeting a callback's release");
    static int16_t a[64], b[64];
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ReleaseRace race;
        race.card = reg(PRL_CARD_FULMAR, 0);
        race.sleep_us = (round % 5) * 300;
        ASSERT_EQ(
            PRL_AI_EventCallBackEx(race.card, 1, PRL_AI_EVT_DBHALF, release_from_callback, &race),
            0);
        start_halves(race.card, a, b, 64, 400);
        ASSERT_TRUE(wait_for([&] { return race.entered.load(); }));
        if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(round * 50));
        int mine = PRL_Release_Card(race.card);
        ASSERT_TRUE(wait_for([&] { return race.status != 1; }));
        // Released once: one of the two calls did it, the other was refused.
        EXPECT_EQ((mine == 0) + (race.status == 0), 1) << mine << " " << race.status;
        EXPECT_TRUE(mine == 0 || mine == PRL_ERR_INVALID_CARD);
        EXPECT_EQ(PRL_Release_Card(race.card), PRL_ERR_INVALID_CARD);
        uint32_t st, n;
        EXPECT_EQ(PRL_AI_AsyncCheck(race.card, &st, &n), PRL_ERR_INVALID_CARD);
    }
}

TEST(Release, ThreadsReleasingTogetherWhileASlowCallbackRuns) {
    Watchdog dog(30s, "releases meeting a slow callback");
    static int16_t a[64], b[64];
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        uint16_t h = reg(PRL_CARD_GANNET, 0);
        std::atomic<bool> entered{false};
        ASSERT_EQ(PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_DBHALF, slow_callback, &entered), 0);
        start_halves(h, a, b, 64, 400);
        ASSERT_TRUE(wait_for([&] { return entered.load(); }));
        std::atomic<int> ok{0}, refused{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                int s = PRL_Release_Card(h);
                if (s == 0) ++ok;
                else if (s == PRL_ERR_INVALID_CARD) ++refused;
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(refused, 3);
    }
}

// ---------------------------------------------------------------------------
// Callbacks of two cards calling each other's card

enum class Across { RemoveCallback, ClearRun, ReleaseCard };

struct Pair {
    Across what;
    uint16_t other = 0;
    Pair* other_pair = nullptr;
    std::atomic<int> calls{0};
    std::atomic<bool> other_released{false};
};

void call_other_card(int, void* arg) {
    auto* p = static_cast<Pair*>(arg);
    ++p->calls;
    std::this_thread::sleep_for(1ms);  // the other card's callback runs meanwhile
    switch (p->what) {
        case Across::RemoveCallback:  // and installs it again
            PRL_AI_EventCallBackEx(p->other, PRL_EVT_REMOVE, PRL_AI_EVT_DBHALF, nullptr, nullptr);
            PRL_AI_EventCallBackEx(p->other, PRL_EVT_INSTALL, PRL_AI_EVT_DBHALF, call_other_card,
                                   p->other_pair);
            break;
        case Across::ClearRun: {  // and starts it again
            uint32_t pos, count;
            PRL_AI_AsyncClear(p->other, &pos, &count);
            PRL_AI_ContReadChannel(p->other, 0, 0, 32, 1000, 1000, PRL_ASYNCH_OP);
            break;
        }
        case Across::ReleaseCard:
            if (PRL_Release_Card(p->other) == 0) p->other_released = true;
            break;
    }
}

TEST(CrossCard, CallbacksOfTwoCardsCallEachOthersCard) {
    Watchdog dog(60s, "callbacks of two cards calling each other");
    static int16_t a1[32], b1[32], a2[32], b2[32];
    for (Across what : {Across::RemoveCallback, Across::ClearRun, Across::ReleaseCard}) {
        SCOPED_TRACE(static_cast<int>(what));
        for (int round = 0; round < 5; ++round) {
            uint16_t h1 = reg(PRL_CARD_FULMAR, 1);
            uint16_t h2 = reg(PRL_CARD_GANNET, 1);
            Pair p1, p2;
            p1.what = p2.what = what;
            p1.other = h2;
            p2.other = h1;
            p1.other_pair = &p2;
            p2.other_pair = &p1;
            ASSERT_EQ(PRL_AI_EventCallBackEx(h1, 1, PRL_AI_EVT_DBHALF, call_other_card, &p1), 0);
            ASSERT_EQ(PRL_AI_EventCallBackEx(h2, 1, PRL_AI_EVT_DBHALF, call_other_card, &p2), 0);
            // Halves every 0.8 ms on both cards: both callbacks run nearly
            // all the time, each calling into the other's card.
            start_halves(h1, a1, b1, 32, 1000);
            start_halves(h2, a2, b2, 32, 1000);
            EXPECT_TRUE(wait_for([&] {
                return what == Across::ReleaseCard ? p1.calls + p2.calls > 0
                                                   : p1.calls > 0 && p2.calls > 0;
            }));
            std::this_thread::sleep_for(30ms);
            int s1 = PRL_Release_Card(h1);
            int s2 = PRL_Release_Card(h2);
            if (what != Across::ReleaseCard) {
                EXPECT_EQ(s1, 0);
                EXPECT_EQ(s2, 0);
            } else {
                EXPECT_EQ(s1 == 0, !p2.other_released);
                EXPECT_EQ(s2 == 0, !p1.other_released);
            }
            uint32_t st, n;
            EXPECT_EQ(PRL_AI_AsyncCheck(h1, &st, &n), PRL_ERR_INVALID_CARD);
            EXPECT_EQ(PRL_AI_AsyncCheck(h2, &st, &n), PRL_ERR_INVALID_CARD);
        }
    }
}

// ---------------------------------------------------------------------------
// Waits that a release or a clear from another thread ends

uint16_t g_codes[4096];

struct Wait {
    const char* what;
    uint16_t type;
    std::function<void(uint16_t)> setup;  // starts what the wait is on
    std::function<int(uint16_t)> wait;    // the call that waits
};

TEST(Waits, AReleaseEndsEveryWaitOnTheCard) {
    Watchdog dog(60s, "waits ended by a release");
    const std::vector<Wait> waits = {
        {"AO clear at the end of a pass of 60 hours", PRL_CARD_FULMAR,
         [](uint16_t h) {
             uint16_t id;
             ASSERT_EQ(PRL_AO_ContBufferSetup(h, g_codes, 4096, &id), 0);
             ASSERT_EQ(PRL_AO_ContWriteChannel(h, 0, id, 4096, 1, 0x7FFFFFFFu, 0, 2), 0);
         },
         [](uint16_t h) {
             uint32_t n;
             return int{PRL_AO_AsyncClear(h, &n, PRL_AO_STOP_END_OF_PASS)};
         }},
        {"group clear at the end of a pass of 60 hours", PRL_CARD_KESTREL,
         [](uint16_t h) {
             uint16_t id;
             const uint16_t ch[1] = {0};
             ASSERT_EQ(PRL_AO_ContBufferSetup(h, g_codes, 4096, &id), 0);
             ASSERT_EQ(PRL_AO_Group_Setup(h, PRL_AO_GROUP_A, 1, ch), 0);
             ASSERT_EQ(PRL_AO_Group_WFM_Start(h, PRL_AO_GROUP_A, id, 0, 4096, 1, 0x7FFFFFFFu, 1),
                       0);
         },
         [](uint16_t h) {
             uint32_t n;
             return int{
                 PRL_AO_Group_WFM_AsyncClear(h, PRL_AO_GROUP_A, &n, PRL_AO_STOP_END_OF_PASS)};
         }},
        {"synchronous output of 2^32 - 1 passes", PRL_CARD_GANNET,
         [](uint16_t h) {
             uint16_t id;
             ASSERT_EQ(PRL_AO_ContBufferSetup(h, g_codes, 4096, &id), 0);
         },
         [](uint16_t h) {
             return int{
                 PRL_AO_ContWriteChannel(h, 0, 0, 4096, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, PRL_SYNCH_OP)};
         }},
        {"synchronous re-triggered input of 2^32 - 1 blocks", PRL_CARD_FULMAR,
         [](uint16_t h) {
             static int16_t buf[4096];
             uint16_t id;
             ASSERT_EQ(
                 PRL_AI_Config(h, 0, PRL_AI_TRGSRC_EXTD | PRL_AI_TRG_RETRIG, 0, 0xFFFFFFFFu, 0, 0),
                 0);
             ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 4096, &id), 0);
         },
         [](uint16_t h) {
             return int{
                 PRL_AI_ContReadChannel(h, 0, 0, 4096, 0xFFFFFFFFu, 0xFFFFFFFFu, PRL_SYNCH_OP)};
         }},
    };
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.what);
        uint16_t h = reg(w.type, 2);
        w.setup(h);
        std::this_thread::sleep_for(5ms);  // the pass under way
        std::atomic<int> status{1};
        std::thread waiter([&] { status = w.wait(h); });
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(status, 1) << "the call did not wait";
        EXPECT_EQ(PRL_Release_Card(h), 0);
        waiter.join();
        EXPECT_LT(status, 0);
    }
}

// ---------------------------------------------------------------------------
// Events far faster than the callbacks take them

std::atomic<int> g_plain_calls{0};
void slow_plain(int) {
    ++g_plain_calls;
    std::this_thread::sleep_for(2ms);
}
void slow_ex(int, void* arg) {
    ++*static_cast<std::atomic<int>*>(arg);
    std::this_thread::sleep_for(2ms);
}

TEST(Floods, EventsOfAKindMergeBeyondTheirBoundAndOtherCardsGoOn) {
    Watchdog dog(60s, "event floods");
    uint16_t ao = reg(PRL_CARD_FULMAR, 3);
    uint16_t ai = reg(PRL_CARD_GANNET, 3);
    uint16_t aw = reg(PRL_CARD_KESTREL, 3);
    uint16_t other = reg(PRL_CARD_AVOCET, 3);
    // Output halves of one code at the shortest interval: a million a second.
    uint16_t id;
    ASSERT_EQ(PRL_AO_AsyncDblBufferMode(ao, 1), 0);
    ASSERT_EQ(PRL_AO_ContBufferSetup(ao, g_codes, 1, &id), 0);
    ASSERT_EQ(PRL_AO_ContBufferSetup(ao, g_codes + 1, 1, &id), 0);
    ASSERT_EQ(PRL_AO_EventCallBack(ao, 1, PRL_AO_EVT_DBHALF, slow_plain), 0);
    ASSERT_EQ(PRL_AO_ContWriteChannel(ao, 0, 0, 1, 0, 40, 0, PRL_ASYNCH_OP), 0);
    // Re-triggered input blocks of one sample on trigger pulses one tick
    // apart, each trigger raising an event.
    static int16_t block[1];
    std::atomic<int> triggers{0};
    ASSERT_EQ(PRL_AI_Config(ai, 0, PRL_AI_TRGSRC_EXTD | PRL_AI_TRG_RETRIG, 0, 0, 0, 0), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(ai, block, 1, &id), 0);
    ASSERT_EQ(PRL_AI_EventCallBackEx(ai, 1, PRL_AI_EVT_TRIGGER, slow_ex, &triggers), 0);
    ASSERT_EQ(PRL_AI_ContReadChannel(ai, 0, id, 1, 40, 40, PRL_ASYNCH_OP), 0);
    // Re-triggered output bursts of one update on the same pulses.
    std::atomic<int> bursts{0};
    ASSERT_EQ(PRL_AO_Config(aw, PRL_AO_GROUP_A, PRL_AO_TRGSRC_EXTD | PRL_AO_TRG_RETRIG, 0, 0, 0, 0),
              0);
    ASSERT_EQ(PRL_AO_ContBufferSetup(aw, g_codes, 1, &id), 0);
    ASSERT_EQ(PRL_AO_EventCallBackEx(aw, 1, PRL_AO_EVT_TRIGGER, slow_ex, &bursts), 0);
    ASSERT_EQ(PRL_AO_ContWriteChannel(aw, 0, id, 1, 1, 40, 0, PRL_ASYNCH_OP), 0);

    // Calls on every card keep being answered meanwhile.
    auto end = std::chrono::steady_clock::now() + 300ms;
    int answered = 0;
    while (std::chrono::steady_clock::now() < end) {
        int16_t code;
        uint32_t ready, stopped, count;
        uint16_t blk;
        EXPECT_EQ(PRL_AI_ReadChannel(other, 0, &code), 0);
        EXPECT_EQ(PRL_AO_AsyncDblBufferHalfReady(ao, &ready), 0);
        EXPECT_EQ(PRL_AI_AsyncReTrigNextReady(ai, &ready, &stopped, &blk), 0);
        EXPECT_EQ(PRL_AO_AsyncCheck(aw, &stopped, &count), 0);
        ++answered;
    }
    EXPECT_GT(answered, 0);
    // The bound of waiting events of a kind holds whatever the rates (each
    // card floods one kind); what came beyond it was merged.
    for (uint16_t h : {ao, ai, aw}) {
        SCOPED_TRACE(h);
        peek(h, [](Card& c) {
            EXPECT_LE(c.monitor.events_waiting(), kPendingPerKind);
            EXPECT_GT(c.monitor.events_merged(), 0u);
            return 0;
        });
    }
    EXPECT_GT(g_plain_calls, 0);
    EXPECT_GT(triggers, 0);
    EXPECT_GT(bursts, 0);
    for (uint16_t h : {ao, ai, aw, other}) EXPECT_EQ(PRL_Release_Card(h), 0);
}

// ---------------------------------------------------------------------------
// Handles

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Resident memory of the process, in KiB.
long resident_kib() {
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Handles come in registration order; a released handle is refused; a card
// registered and released again and again (a program that registers per
// measurement) works for ever in bounded memory, and a card held meanwhile
// keeps its handle.
TEST(Handles, RegisterAndReleaseForEverInBoundedMemoryAndStaleHandlesRefused) {
    Watchdog dog(300s, "register and release");
    uint32_t value;
    int16_t first = PRL_Register_Card(PRL_CARD_FULMAR, 0);
    int16_t held = PRL_Register_Card(PRL_CARD_GANNET, 0);
    ASSERT_GE(first, 0);
    EXPECT_EQ(held, first + 1);
    ASSERT_EQ(PRL_Release_Card(first), 0);
    EXPECT_EQ(PRL_DI_ReadPort(first, PRL_PORT_A, &value), PRL_ERR_INVALID_CARD);
    int16_t again = PRL_Register_Card(PRL_CARD_FULMAR, 0);
    EXPECT_EQ(again, held + 1) << "a released handle is not given out at once";
    EXPECT_EQ(PRL_DI_ReadPort(first, PRL_PORT_A, &value), PRL_ERR_INVALID_CARD) << "stale";
    EXPECT_EQ(PRL_Release_Card(first), PRL_ERR_INVALID_CARD);
    ASSERT_EQ(PRL_Release_Card(again), 0);

    // 100 000 pairs go round the handles three times; the handle held is
    // skipped.
    constexpr int kPairs = 100000;
    long before = 0;
    for (int i = 0; i < kPairs; ++i) {
        if (i == kPairs / 10) before = resident_kib();
        int16_t h = PRL_Register_Card(PRL_CARD_FULMAR, 1);
        ASSERT_GE(h, 0) << "registration " << i;
        ASSERT_NE(h, held);
        ASSERT_EQ(PRL_Release_Card(h), 0);
    }
    long after = resident_kib();
    // AddressSanitizer keeps freed memory aside (its quarantine) and checks
    // for leaks itself at the end.
    if (!kAddressSanitizer) {
        EXPECT_LT(after - before, 4096) << before << " KiB, then " << after << " KiB";
    }
    EXPECT_EQ(PRL_DI_ReadPort(held, PRL_PORT_A, &value), 0);
    EXPECT_EQ(PRL_Release_Card(held), 0);
}

// ---------------------------------------------------------------------------
// Counts and intervals at the top of their range

TEST(LargeCounts, ADelayOfTwoToThe32ScansLiesFarAhead) {
    uint16_t h = reg(PRL_CARD_FULMAR, 2);
    static int16_t buf[4096];
    uint16_t id;
    // Delay mode, counted in scans: 2^32 - 1 scans of 2^32 - 1 ticks each.
    ASSERT_EQ(
        PRL_AI_Config(h, 0, PRL_AI_TRGSRC_EXTD | PRL_AI_TRGMOD_DELAY | PRL_AI_TRG_DLY_IN_SCANS,
                      0xFFFFFFFFu, 0, 0, 0),
        0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 4096, &id), 0);
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 4096, 0xFFFFFFFFu, 0xFFFFFFFFu, PRL_ASYNCH_OP), 0);
    std::this_thread::sleep_for(20ms);  // the trigger comes after 1 ms
    uint32_t stopped = 9, count = 9;
    ASSERT_EQ(PRL_AI_AsyncCheck(h, &stopped, &count), 0);
    EXPECT_EQ(stopped, 0u);
    EXPECT_EQ(count, 0u) << "the delay has not ended";
    EXPECT_GT(acquisition_view(h).conv_start, now_ticks() + seconds_to_ticks(3600.0 * 24 * 365));
    uint32_t pos;
    EXPECT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(PRL_Release_Card(h), 0);
}

// ---------------------------------------------------------------------------
// The analog trigger, searched for ahead of the clock

TEST(AnalogTrigger, ARangeChangeWhileWaitingIsJudgedWithTheNewRange) {
    // Rising above level 150: +1.72 V on the +-10 V range, +0.43 V on the
    // +-2.5 V range; the default input is a 5 V, 100 Hz sine.
    uint16_t h = reg(PRL_CARD_GANNET, 1);
    static int16_t buf[100];
    uint16_t id;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(PRL_AI_CH_Config(h, 0, 1), 0);
        ASSERT_EQ(PRL_AIO_Config(h, 0, PRL_AIO_ANATRIG_ABOVE_HIGH, 150, 128), 0);
        ASSERT_EQ(PRL_AI_Config(h, 0, PRL_AI_TRGSRC_ANALOG, 0, 0, 0, 1), 0);
        ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 100, &id), 0);
        ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 100, 400, 400, PRL_ASYNCH_OP), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(500 * round));
        ASSERT_EQ(PRL_AI_CH_Config(h, 0, 3), 0);
        Ticks changed = now_ticks();
        uint32_t stopped = 0, count;
        ASSERT_TRUE(
            wait_for([&] { return PRL_AI_AsyncCheck(h, &stopped, &count) == 0 && stopped; }));
        peek(h, [&](Card& card) {
            const Acquisition::View a = acquisition(card).view();
            if (a.trigger_at < changed) return 0;  // triggered before the change
            double level = 22.0 / 128 * 2.5;
            EXPECT_GT(buf[0] * 2.5 / 32768, level);
            EXPECT_LE(input_code_at(card, 0, a.conv_start - 400) * 2.5 / 32768, level);
            return 0;
        });
        uint32_t pos;
        ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
    }
    EXPECT_EQ(PRL_Release_Card(h), 0);
}

// ---------------------------------------------------------------------------
// Samples appear while the program makes no calls

TEST(Timing, SamplesAppearAsTheClockPassesThem) {
    uint16_t h = reg(PRL_CARD_FULMAR, 3);
    static int16_t buf[20000];
    uint16_t id;
    ASSERT_EQ(PRL_AI_Config(h, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 20000, &id), 0);
    // 20 000 samples 100 us apart: two seconds.
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 20000, 4000, 4000, PRL_ASYNCH_OP), 0);
    std::this_thread::sleep_for(300ms);
    // Looked at without a call that brings the engine up to date.
    auto [produced, due] = peek(h, [](Card& c) {
        const Acquisition& a = acquisition(c);
        return std::pair<int64_t, int64_t>(a.view().produced, a.samples_due(now_ticks()));
    });
    EXPECT_GT(due, 2000);
    EXPECT_GT(produced, due / 2) << "samples wait for a call or for the end of the run";
    EXPECT_LE(produced, due);
    EXPECT_EQ(PRL_Release_Card(h), 0);
}

}  // namespace
