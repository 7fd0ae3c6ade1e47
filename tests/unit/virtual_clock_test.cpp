// The virtual clock: time that stands still while the program is outside
// the library and moves by a fixed cost per call, waits and naps that jump
// to the next moment due, double buffers that lose nothing whether polled
// or served by callbacks (also when the callback takes real time), a
// program that falls behind by its own calls still overrunning, and the
// idle mover that serves a program sleeping outside the library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "card_peek.h"
#include "cardsim/clock.h"
#include "prlio/prlio.h"
#include "sim_fixture.h"

using namespace cardsim;

namespace {

const simtest::SimEnvironment g_environment("virtual_clock_test",
                                            "clock = \"virtual\"\nclaims = \"process\"\n");

using namespace std::chrono_literals;

class Virtual : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_environment.ready());
        ASSERT_TRUE(card_clock().is_virtual());
    }
    void TearDown() override {
        for (uint16_t h : handles_) PRL_Release_Card(h);
    }
    uint16_t reg(uint16_t type, uint16_t number = 0) {
        uint16_t h = simtest::registered(type, number);
        handles_.push_back(h);
        return h;
    }
    // Double-buffered run of channel 0, halves of `half` samples at
    // `interval` ticks.
    static void start_halves(uint16_t h, int16_t* a, int16_t* b, uint32_t half, uint32_t interval) {
        uint16_t id;
        ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
        ASSERT_EQ(PRL_AI_ContBufferSetup(h, a, half, &id), 0);
        ASSERT_EQ(PRL_AI_ContBufferSetup(h, b, half, &id), 0);
        ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, half, interval, interval, PRL_ASYNCH_OP), 0);
    }
    std::vector<uint16_t> handles_;
};

TEST_F(Virtual, TimeStandsStillOutsideTheLibraryAndEachCallCostsItsShare) {
    uint16_t h = reg(PRL_CARD_GANNET);
    int16_t code;
    ASSERT_EQ(PRL_AI_ReadChannel(h, 0, &code), 0);
    Ticks before = now_ticks();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(now_ticks(), before) << "no callback installed: the wall clock moves nothing";
    for (int i = 0; i < 10; ++i) ASSERT_EQ(PRL_AI_ReadChannel(h, 0, &code), 0);
    EXPECT_EQ(now_ticks() - before, 10 * kCallCost);
}

TEST_F(Virtual, PolledDoubleBufferRunsFasterThanRealTimeAndLosesNothing) {
    // 2 s of 100 000 samples a second, halves of 10 000: 20 halves.
    uint16_t h = reg(PRL_CARD_GANNET);
    static int16_t a[10000], b[10000];
    auto wall = std::chrono::steady_clock::now();
    Ticks start = now_ticks();
    start_halves(h, a, b, 10000, 400);
    int halves = 0;
    while (now_ticks() - start < seconds_to_ticks(2.0)) {
        uint32_t ready = 0, stopped = 0;
        ASSERT_EQ(PRL_AI_AsyncDblBufferHalfReady(h, &ready, &stopped), 0);
        if (!ready) continue;
        ++halves;
        ASSERT_EQ(PRL_AI_AsyncDblBufferHandled(h), 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - wall, 1s);
    EXPECT_GE(halves, 19);
    uint16_t overrun = 1;
    ASSERT_EQ(PRL_AI_AsyncDblBufferOverrun(h, 0, &overrun), 0);
    EXPECT_EQ(overrun, 0);
    uint32_t pos, count;
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
}

TEST_F(Virtual, ProgramThatFallsBehindByItsOwnCallsStillOverruns) {
    // It asks for a half only after each 200 single reads (200 µs), while
    // a half lasts 100 µs.
    uint16_t h = reg(PRL_CARD_GANNET);
    static int16_t a[100], b[100];
    start_halves(h, a, b, 100, 40);
    int16_t code;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 200; ++i) ASSERT_EQ(PRL_AI_ReadChannel(h, 1, &code), 0);
        uint32_t ready = 0, stopped = 0;
        ASSERT_EQ(PRL_AI_AsyncDblBufferHalfReady(h, &ready, &stopped), 0);
        if (ready) {
            ASSERT_EQ(PRL_AI_AsyncDblBufferHandled(h), 0);
        }
    }
    uint16_t overrun = 0;
    ASSERT_EQ(PRL_AI_AsyncDblBufferOverrun(h, 0, &overrun), 0);
    EXPECT_EQ(overrun, 1);
    uint32_t pos, count;
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
}

// A half handler that takes real time over each half, as a slow program's
// would, and counts the halves it is given.
struct Slow {
    uint16_t card = 0;
    std::atomic<int> halves{0};
    std::atomic<int> status{0};
};

void slow_half(int, void* arg) {
    Slow* s = static_cast<Slow*>(arg);
    std::this_thread::sleep_for(2ms);
    uint32_t ready = 0, stopped = 0;
    int st = PRL_AI_AsyncDblBufferHalfReady(s->card, &ready, &stopped);
    if (st == 0 && ready) st = PRL_AI_AsyncDblBufferHandled(s->card);
    if (st != 0) s->status = st;
    ++s->halves;
}

TEST_F(Virtual, CallbackDrivenDoubleBufferIsServedWhileTheProgramSleeps) {
    // Halves of 1 ms, each handled over 2 ms of real time: on the real
    // clock every other half would be lost.  The program sleeps outside the
    // library; the idle mover moves the time, one half at a time.
    uint16_t h = reg(PRL_CARD_GANNET);
    static int16_t a[100], b[100];
    Slow slow;
    slow.card = h;
    ASSERT_EQ(PRL_AI_EventCallBackEx(h, PRL_EVT_INSTALL, PRL_AI_EVT_DBHALF, slow_half, &slow), 0);
    start_halves(h, a, b, 100, 400);
    ASSERT_TRUE(simtest::eventually([&] { return slow.halves >= 40; }, 10000ms));
    uint16_t overrun = 1;
    ASSERT_EQ(PRL_AI_AsyncDblBufferOverrun(h, 0, &overrun), 0);
    EXPECT_EQ(overrun, 0);
    EXPECT_EQ(slow.status, 0);
    uint32_t pos, count;
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
    EXPECT_EQ(simtest::peek(h, [](Card& c) { return c.monitor.events_merged(); }), 0u);
}

TEST_F(Virtual, SynchronousRunTakesNoRealTime) {
    // 5 s of samples.
    uint16_t h = reg(PRL_CARD_GANNET);
    static int16_t buf[50000];
    uint16_t id;
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, buf, 50000, &id), 0);
    auto wall = std::chrono::steady_clock::now();
    Ticks start = now_ticks();
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 50000, 4000, 4000, PRL_SYNCH_OP), 0);
    EXPECT_GE(now_ticks() - start, Ticks{49999} * 4000) << "up to the last sample";
    EXPECT_LT(now_ticks() - start, seconds_to_ticks(5.1));
    EXPECT_LT(std::chrono::steady_clock::now() - wall, 2s);
}

}  // namespace
