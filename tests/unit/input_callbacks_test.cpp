// Event callbacks of the analog input: which events come, in what order and
// with what record; that none runs after its removal, the clear or the
// release has returned; calls back into the library from inside a callback;
// a synchronous start that lets callbacks run; two cards at once; a callback
// held up for a while, then called for everything that came meanwhile; a
// service thread that wakes late, and still calls back once for each half.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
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

const char* kConfig = R"(
time_scale = 2.0
[trigger]
first = 0.05
period = 0.1
[[signal]]
shape = "noise"
amplitude = 9.0
)";

const simtest::SimEnvironment g_environment("input_callbacks_test", kConfig);

using simtest::eventually;

// How long a test waits for what its callbacks should do.
constexpr std::chrono::milliseconds kWait = 10s;

// What the callbacks of a test saw.
struct Seen {
    PRL_EventRecord record{};  // first, as the programs' records are
    std::mutex lock;
    std::vector<int> events;
    std::vector<void*> args;
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> on_main_thread{false};
    std::thread::id main_thread = std::this_thread::get_id();
    std::atomic<int> hold_ms{0};       // how long each call lasts
    std::atomic<int> status{1};        // of a call made from inside
    std::atomic<int> remove_after{0};  // the callback removes itself after this many calls
};

void record(int event, void* arg) {
    Seen* s = static_cast<Seen*>(arg);
    s->inside = true;
    if (std::this_thread::get_id() == s->main_thread) s->on_main_thread = true;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        s->events.push_back(event);
        s->args.push_back(arg);
    }
    if (int ms = s->hold_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    int n = ++s->calls;
    if (s->remove_after && n == s->remove_after)
        s->status = PRL_AI_EventCallBackEx(s->record.card, PRL_EVT_REMOVE, event, nullptr, nullptr);
    s->inside = false;
}

// The end handler of the two-card programs: clears its own card.
void clear_own_card(int event, void* arg) {
    Seen* s = static_cast<Seen*>(arg);
    uint32_t pos, count;
    s->status = PRL_AI_AsyncClear(s->record.card, &pos, &count);
    {
        std::lock_guard<std::mutex> hold(s->lock);
        s->events.push_back(event);
    }
    ++s->calls;
}

void release_own_card(int event, void* arg) {
    Seen* s = static_cast<Seen*>(arg);
    s->status = PRL_Release_Card(s->record.card);
    ++s->calls;
}

// The trigger handler of the analog re-trigger program: asks whether a
// block is ready.
void ask_ready(int event, void* arg) {
    Seen* s = static_cast<Seen*>(arg);
    uint32_t ready = 0, stopped = 0;
    uint16_t block = 0;
    int st = PRL_AI_AsyncReTrigNextReady(s->record.card, &ready, &stopped, &block);
    std::lock_guard<std::mutex> hold(s->lock);
    s->events.push_back(st == 0 && ready ? block : -1);
    ++s->calls;
}

// A callback whose first call is held until the test lets it go; it counts
// its calls and logs the events, in order.
struct Held {
    std::mutex lock;
    std::vector<int> events;
    std::atomic<int> calls{0};
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
};

void held_callback(int event, void* arg) {
    Held* h = static_cast<Held*>(arg);
    if (h->calls == 0) {
        h->holding = true;
        while (!h->release) std::this_thread::sleep_for(1ms);
    }
    {
        std::lock_guard<std::mutex> hold(h->lock);
        h->events.push_back(event);
    }
    ++h->calls;
}

// Halves the card's acquisition has completed.
int64_t peek_halves(uint16_t h) { return simtest::acquisition_view(h).halves_done; }

class Callbacks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(g_environment.ready()); }
    void TearDown() override {
        for (uint16_t h : handles_) PRL_Release_Card(h);
    }
    uint16_t reg(uint16_t type, uint16_t number = 0) {
        uint16_t h = simtest::registered(type, number);
        handles_.push_back(h);
        return h;
    }
    // Double-buffered run of channel 0 with halves of `half` samples at
    // `interval` ticks.
    void start_halves(uint16_t h, int16_t* a, int16_t* b, uint32_t half, uint32_t interval) {
        uint16_t id;
        ASSERT_EQ(PRL_AI_AsyncDblBufferMode(h, 1), 0);
        ASSERT_EQ(PRL_AI_ContBufferSetup(h, a, half, &id), 0);
        ASSERT_EQ(PRL_AI_ContBufferSetup(h, b, half, &id), 0);
        ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, half, interval, interval, 2), 0);
    }
    std::vector<uint16_t> handles_;
};

TEST_F(Callbacks, EventsComeInOrderWithTheirRecordOnTheLibrarysThread) {
    uint16_t h = reg(PRL_CARD_GANNET);
    static int16_t a[1000], b[1000];
    Seen seen;
    seen.record = {h, PRL_CARD_GANNET};
    for (int e : {PRL_AI_EVT_END, PRL_AI_EVT_DBHALF, PRL_AI_EVT_TRIGGER})
        ASSERT_EQ(PRL_AI_EventCallBackEx(h, PRL_EVT_INSTALL, e, record, &seen), 0);
    // About trigger at the first pulse (sample 5000), stop 2000 samples on,
    // at the end of the seventh half.
    ASSERT_EQ(PRL_AI_Config(h, 0, 0x1a, 2000, 0, 0, 0), 0);
    start_halves(h, a, b, 1000, 400);
    ASSERT_TRUE(eventually([&] { return seen.calls == 9; }, kWait));
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        EXPECT_EQ(seen.events, (std::vector<int>{1, 1, 1, 1, 1, 2, 1, 1, 0}));
        for (void* arg : seen.args) EXPECT_EQ(arg, &seen);
    }
    EXPECT_FALSE(seen.on_main_thread);
    uint32_t pos, count;
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
    EXPECT_EQ(count, 0u) << "stopped at the end of a half";
    // Wrong uses of the call.
    EXPECT_EQ(PRL_AI_EventCallBackEx(h, 1, 3, record, &seen), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PRL_AI_EventCallBackEx(h, 1, 0, nullptr, &seen), PRL_ERR_NULL_POINTER);
    EXPECT_EQ(PRL_AI_EventCallBackEx(h, 2, 0, record, &seen), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PRL_AI_EventCallBackEx(h, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(PRL_AI_EventCallBackEx(h, 0, 1, nullptr, nullptr), 0) << "removing twice";
}

TEST_F(Callbacks, NoCallbackRunsAfterItsRemovalHasReturned) {
    uint16_t h = reg(PRL_CARD_FULMAR);
    static int16_t a[200], b[200];
    Seen seen;
    seen.record = {h, PRL_CARD_FULMAR};
    seen.hold_ms = 1;
    // A half every 2 ms of card time (1 ms real): events are always due.
    start_halves(h, a, b, 200, 400);
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_DBHALF, record, &seen), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (round % 7)));
        ASSERT_EQ(PRL_AI_EventCallBackEx(h, 0, PRL_AI_EVT_DBHALF, nullptr, nullptr), 0);
        EXPECT_FALSE(seen.inside) << "still running after its removal, round " << round;
        int calls = seen.calls;
        std::this_thread::sleep_for(3ms);
        EXPECT_EQ(seen.calls, calls) << "ran after its removal, round " << round;
    }
    EXPECT_GT(seen.calls, 0);

    // A callback may remove itself from inside; it is not called again.
    Seen self;
    self.record = {h, PRL_CARD_FULMAR};
    self.remove_after = 3;
    ASSERT_EQ(PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_DBHALF, record, &self), 0);
    ASSERT_TRUE(eventually([&] { return self.calls == 3 && !self.inside; }, kWait));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(self.calls, 3);
    EXPECT_EQ(self.status, 0);
}

TEST_F(Callbacks, ClearWaitsForARunningCallbackAndDropsWhatIsPending) {
    uint16_t h = reg(PRL_CARD_FULMAR);
    static int16_t a[200], b[200];
    Seen seen;
    seen.record = {h, PRL_CARD_FULMAR};
    seen.hold_ms = 50;  // far longer than a half: events pile up
    ASSERT_EQ(PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_DBHALF, record, &seen), 0);
    start_halves(h, a, b, 200, 400);
    ASSERT_TRUE(eventually([&] { return seen.inside.load(); }, kWait));
    uint32_t pos, count;
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
    EXPECT_FALSE(seen.inside) << "the clear returned while the callback ran";
    int calls = seen.calls;
    EXPECT_EQ(calls, 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(seen.calls, calls) << "a pending event ran after the clear";
    // The callback stays installed for the next run.
    start_halves(h, a, b, 200, 400);
    ASSERT_TRUE(eventually([&] { return seen.calls > calls; }, kWait));
    ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
}

TEST_F(Callbacks, TwoCardsRunAtOnceAndEachEndHandlerClearsItsOwnCard) {
    // The two-card program: one end handler for both cards, each clearing
    // the card named in its record.
    uint16_t h1 = reg(PRL_CARD_FULMAR);
    uint16_t h2 = reg(PRL_CARD_AVOCET);
    static int16_t buf1[10000], buf2[10000];
    const uint16_t chans[] = {0, 1, 2, 3};
    Seen s1, s2;
    s1.record = {h1, PRL_CARD_FULMAR};
    s2.record = {h2, PRL_CARD_AVOCET};
    uint16_t id1, id2;
    ASSERT_EQ(PRL_AI_Config(h1, 0, 0, 0, 0, 0, 1), 0);
    ASSERT_EQ(PRL_AI_Config(h2, 0, 0, 0, 0, 0, 1), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h1, buf1, 10000, &id1), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h2, buf2, 10000, &id2), 0);
    ASSERT_EQ(PRL_AI_EventCallBackEx(h1, 1, PRL_AI_EVT_END, clear_own_card, &s1), 0);
    ASSERT_EQ(PRL_AI_EventCallBackEx(h2, 1, PRL_AI_EVT_END, clear_own_card, &s2), 0);
    // 2500 scans of 4 channels at 10 kHz: 0.25 s of card time each.
    ASSERT_EQ(PRL_AI_ContReadMultiChannels(h1, 4, chans, id1, 2500, 4000, 1000, 2), 0);
    ASSERT_EQ(PRL_AI_ContReadMultiChannels(h2, 4, chans, id2, 2500, 4000, 4000, 2), 0);
    ASSERT_TRUE(eventually([&] { return s1.calls == 1 && s2.calls == 1; }, kWait));
    EXPECT_EQ(s1.status, 0);
    EXPECT_EQ(s2.status, 0);
    for (uint16_t h : {h1, h2}) {
        int16_t* buf = h == h1 ? buf1 : buf2;
        simtest::peek(h, [&](Card& c) {
            const Acquisition& e = acquisition(c);
            EXPECT_EQ(e.view().phase, Acquisition::Phase::Idle) << "cleared by its handler";
            for (int k = 0; k < 10000; ++k)
                ASSERT_EQ(buf[k], input_code_at(c, k % 4, e.sample_time(k))) << "card " << h;
        });
    }
    // The runs overlapped: the second started before the first ended.
    Ticks second_start = simtest::acquisition_view(h2).armed_at;
    Ticks first_end = simtest::peek(h1, [](Card& c) { return acquisition(c).sample_time(9999); });
    EXPECT_LT(second_start, first_end);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(s1.calls, 1);
    EXPECT_EQ(s2.calls, 1);
}

TEST_F(Callbacks, ReleaseWithCallbacksInstalledOrFromInsideOne) {
    static int16_t a[200], b[200];
    // From the program's own flow while events flow.
    uint16_t h = reg(PRL_CARD_FULMAR, 1);
    Seen seen;
    seen.record = {h, PRL_CARD_FULMAR};
    seen.hold_ms = 2;
    ASSERT_EQ(PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_DBHALF, record, &seen), 0);
    start_halves(h, a, b, 200, 400);
    ASSERT_TRUE(eventually([&] { return seen.calls >= 2; }, kWait));
    ASSERT_EQ(PRL_Release_Card(h), 0);
    EXPECT_FALSE(seen.inside);
    int calls = seen.calls;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(seen.calls, calls);
    handles_.clear();

    // From inside the card's own callback: no deadlock, the card is gone.
    uint16_t h2 = reg(PRL_CARD_FULMAR, 2);
    Seen self;
    self.record = {h2, PRL_CARD_FULMAR};
    ASSERT_EQ(PRL_AI_EventCallBackEx(h2, 1, PRL_AI_EVT_DBHALF, release_own_card, &self), 0);
    start_halves(h2, a, b, 200, 400);
    ASSERT_TRUE(eventually([&] { return self.calls == 1; }, kWait));
    EXPECT_EQ(self.status, 0);
    uint32_t st, n;
    EXPECT_EQ(PRL_AI_AsyncCheck(h2, &st, &n), PRL_ERR_INVALID_CARD);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(self.calls, 1);
    handles_.clear();
    // The same card can be registered again.
    reg(PRL_CARD_FULMAR, 2);
}

TEST_F(Callbacks, SynchronousStartLetsTriggerCallbacksRun) {
    // Three triggered blocks of 8000 samples (0.08 s, less than the pulse
    // period): the call returns when the third is in, and the trigger
    // handler has meanwhile asked for the ready block at every trigger.
    uint16_t h = reg(PRL_CARD_FULMAR);
    static int16_t a[8000];
    Seen seen;
    seen.record = {h, PRL_CARD_FULMAR};
    uint16_t id;
    ASSERT_EQ(PRL_AI_Config(h, 0, 0x82, 0, 3, 0, 0), 0);
    ASSERT_EQ(PRL_AI_ContBufferSetup(h, a, 8000, &id), 0);
    Seen end;
    end.record = {h, PRL_CARD_FULMAR};
    ASSERT_EQ(PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_TRIGGER, ask_ready, &seen), 0);
    ASSERT_EQ(PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_END, record, &end), 0);
    ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 8000, 400, 400, PRL_SYNCH_OP), 0);
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        // At the first trigger no block is ready; at the second and third the
        // one before it is.
        EXPECT_EQ(seen.events, (std::vector<int>{-1, 1, 2}));
    }
    // The end of a synchronous run is reported too, once.
    ASSERT_TRUE(eventually([&] { return end.calls == 1; }, kWait));
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(end.calls, 1);
}

// A program whose callback is held up for a while (its output blocked) still
// gets one call for every event raised meanwhile, in order, once it goes on.
TEST_F(Callbacks, AHeldCallbackIsCalledOnceForEveryEventRaisedMeanwhile) {
    // Re-triggered blocks: 20 triggers, 0.05 s apart in real time, each with
    // its event; the first call is held for 0.6 s, over a dozen triggers.
    {
        uint16_t h = reg(PRL_CARD_FULMAR, 3);
        static int16_t block[400];
        uint16_t id;
        Held held;
        ASSERT_EQ(PRL_AI_Config(h, 0, PRL_AI_TRGSRC_EXTD | PRL_AI_TRG_RETRIG, 0, 20, 0, 0), 0);
        ASSERT_EQ(PRL_AI_ContBufferSetup(h, block, 400, &id), 0);
        ASSERT_EQ(PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_TRIGGER, held_callback, &held), 0);
        ASSERT_EQ(PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_END, held_callback, &held), 0);
        ASSERT_EQ(PRL_AI_ContReadChannel(h, 0, id, 400, 400, 400, PRL_ASYNCH_OP), 0);
        ASSERT_TRUE(eventually([&] { return held.holding.load(); }, kWait));
        std::this_thread::sleep_for(600ms);
        held.release = true;
        ASSERT_TRUE(eventually([&] { return held.calls == 21; }, kWait)) << held.calls;
        std::lock_guard<std::mutex> hold(held.lock);
        std::vector<int> expected(20, PRL_AI_EVT_TRIGGER);
        expected.push_back(PRL_AI_EVT_END);
        EXPECT_EQ(held.events, expected);
    }
    // Input halves of 1 ms: the first call held for 0.3 s.  Once it goes on,
    // the calls catch up with the halves (a merged backlog would leave them
    // about 300 behind for good).
    {
        uint16_t h = reg(PRL_CARD_FULMAR, 2);
        static int16_t a[200], b[200];
        Held held;
        ASSERT_EQ(PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_DBHALF, held_callback, &held), 0);
        start_halves(h, a, b, 200, 400);
        ASSERT_TRUE(eventually([&] { return held.holding.load(); }, kWait));
        std::this_thread::sleep_for(300ms);
        uint32_t ready, stopped;
        ASSERT_EQ(PRL_AI_AsyncDblBufferHalfReady(h, &ready, &stopped), 0);  // steps the card
        EXPECT_GT(peek_halves(h), 100);
        held.release = true;
        EXPECT_TRUE(eventually([&] { return held.calls + 50 >= peek_halves(h); }, kWait))
            << held.calls << " calls for " << peek_halves(h) << " halves";
        uint32_t pos, count;
        ASSERT_EQ(PRL_AI_AsyncClear(h, &pos, &count), 0);
    }
}

// The service thread held up (the card's lock kept from it) while a run of
// 2 ms halves goes on past its trigger and ends by itself: its one late step
// completes a dozen halves and the end at once, and every half still gets
// its own callback, in order, before the end's.
TEST_F(Callbacks, ALateServiceThreadStillCallsBackOnceForEveryHalf) {
    uint16_t h = reg(PRL_CARD_FULMAR, 1);
    static int16_t a[200], b[200];
    Held held;
    held.release = true;
    // About the external trigger, which comes 0.05 s after the start; the
    // run stops 100 samples (1 ms) after it.
    ASSERT_EQ(PRL_AI_Config(h, 0, PRL_AI_TRGSRC_EXTD | PRL_AI_TRGMOD_ABOUT, 100, 0, 0, 0), 0);
    ASSERT_EQ(PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_DBHALF, held_callback, &held), 0);
    ASSERT_EQ(PRL_AI_EventCallBackEx(h, 1, PRL_AI_EVT_END, held_callback, &held), 0);
    std::shared_ptr<Card> card = find_card(h);
    int64_t before = 0;
    {
        auto hold = simtest::hold_card(*card);
        Acquisition& acq = acquisition(*card);
        ASSERT_EQ(acq.set_double_buffer(1), 0);
        uint16_t id;
        ASSERT_EQ(acq.setup_buffer(a, 200, &id), 0);
        ASSERT_EQ(acq.setup_buffer(b, 200, &id), 0);
        ASSERT_EQ(acq.start(*card, {0}, 0, 200, 400, 400, PRL_ASYNCH_OP, nullptr), 0);
        Acquisition::View started = acq.view();
        before = started.halves_done;
        // Until the run has ended on the card's clock, the lock still held.
        std::this_thread::sleep_until(real_time_of(started.armed_at + seconds_to_ticks(0.06)));
    }
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard<std::mutex> hold(held.lock);
            return !held.events.empty() && held.events.back() == PRL_AI_EVT_END;
        },
        kWait));
    Acquisition::View ended = simtest::acquisition_view(h);
    EXPECT_EQ(ended.phase, Acquisition::Phase::Ended);
    EXPECT_GE(ended.halves_done, before + 12);
    std::vector<int> expected(static_cast<size_t>(ended.halves_done), PRL_AI_EVT_DBHALF);
    expected.push_back(PRL_AI_EVT_END);
    std::lock_guard<std::mutex> hold(held.lock);
    EXPECT_EQ(held.events, expected);
    EXPECT_EQ(simtest::peek(h, [](Card& c) { return c.monitor.events_merged(); }), 0u);
}

}  // namespace
