// The waveform-output engine through the library calls: what plays when (in
// the output recording), the order of the halves, clears in every state,
// triggers, and the callback guarantees (removal, clear and release).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "prlio/prlio.h"
#include "sim_fixture.h"
#include "statuses.h"

namespace {

// Real time, no scheduled trigger pulses (triggers come from port A bit 0),
// and a recording of every output code.
const simtest::SimEnvironment environment("waveform_test",
                                          "time_scale = 1.0\n[trigger]\nenabled = false\n",
                                          simtest::kRecord);

using namespace std::chrono_literals;
using simtest::eventually;
using simtest::Played;
using simtest::registered;

// What the recording holds for one card.
std::vector<Played> recorded(const char* model, int number) {
    return simtest::recorded(environment.record, model, number);
}

// A double-buffered output of two halves of `half` codes each on channel 0.
struct DoubleBuffered {
    uint16_t card;
    std::vector<uint16_t> a, b;
    DoubleBuffered(uint16_t type, uint16_t number, uint32_t half, uint16_t a_code, uint16_t b_code)
        : card(registered(type, number)), a(half, a_code), b(half, b_code) {
        EXPECT_STATUS(PRL_AO_Config(card, 0, 0, 0, 0, 0, 1), 0);
        EXPECT_STATUS(PRL_AO_AsyncDblBufferMode(card, 1), 0);
        uint16_t id;
        EXPECT_STATUS(PRL_AO_ContBufferSetup(card, a.data(), half, &id), 0);
        EXPECT_STATUS(PRL_AO_ContBufferSetup(card, b.data(), half, &id), 0);
    }
    PRL_Status start(uint32_t interval = 400) {
        return PRL_AO_ContWriteChannel(card, 0, 1, static_cast<uint32_t>(a.size()), 0, interval, 0,
                                       PRL_ASYNCH_OP);
    }
};

bool half_ready(uint16_t card) {
    uint32_t ready = 0;
    return PRL_AO_AsyncDblBufferHalfReady(card, &ready) == 0 && ready == 1;
}

// Halves come back first buffer first, then alternately, and what the
// program refills after a report is what plays after the other half.
TEST(Waveform, HalvesPlayStrictlyInTurnWithTheirRefills) {
    // Halves of 80 ms leave a slow (sanitized, loaded) test room to refill.
    const size_t half = 8000;
    DoubleBuffered run(PRL_CARD_FULMAR, 1, half, 100, 200);
    ASSERT_STATUS(run.start(), 0);
    for (int k = 0; k < 8; ++k) {
        ASSERT_TRUE(eventually([&] { return half_ready(run.card); })) << "half " << k;
        std::vector<uint16_t>& played = k % 2 == 0 ? run.a : run.b;
        std::fill(played.begin(), played.end(), static_cast<uint16_t>(300 + k));
    }
    uint32_t count;
    ASSERT_STATUS(PRL_AO_AsyncClear(run.card, &count, 0), 0);
    PRL_Release_Card(run.card);

    std::vector<Played> rec = recorded("Fulmar", 1);
    ASSERT_GE(rec.size(), 8u * half);
    EXPECT_EQ(rec.size(), count);
    const unsigned expected[8] = {100, 200, 300, 301, 302, 303, 304, 305};
    for (size_t i = 0; i < 8 * half; ++i) {
        ASSERT_EQ(rec[i].code, expected[i / half]) << "code " << i;
        if (i > 0) {
            ASSERT_NEAR(rec[i].time - rec[i - 1].time, 1e-5, 1e-9) << "code " << i;
        }
    }
}

// Passes of a finite output: every code in order, one interval apart, the
// iteration break between passes; a synchronous start returns when the data
// are out, and the registrations go with it.
TEST(Waveform, FinitePassesKeepTheirTiming) {
    uint16_t card = registered(PRL_CARD_GANNET, 2);
    std::vector<uint16_t> codes(100);
    for (int k = 0; k < 100; ++k) codes[k] = static_cast<uint16_t>(1000 + k);
    ASSERT_STATUS(PRL_AO_Config(card, 0, 0, 0, 0, 0, 1), 0);
    uint16_t id;
    ASSERT_STATUS(PRL_AO_ContBufferSetup(card, codes.data(), 100, &id), 0);
    auto before = std::chrono::steady_clock::now();
    ASSERT_STATUS(PRL_AO_ContWriteChannel(card, 1, id, 100, 3, 400, 4000, PRL_SYNCH_OP), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 3200us);
    uint32_t stopped, count;
    EXPECT_STATUS(PRL_AO_AsyncCheck(card, &stopped, &count), PRL_ERR_NOT_RUNNING);
    EXPECT_STATUS(PRL_AO_ContWriteChannel(card, 1, id, 100, 3, 400, 0, PRL_ASYNCH_OP),
                  PRL_ERR_INVALID_BUFFER);
    PRL_Release_Card(card);

    std::vector<Played> rec = recorded("Gannet", 2);
    ASSERT_EQ(rec.size(), 300u);
    for (size_t i = 0; i < rec.size(); ++i) {
        ASSERT_EQ(rec[i].channel, 1);
        ASSERT_EQ(rec[i].code, 1000 + i % 100) << "code " << i;
        if (i == 0) continue;
        double gap = i % 100 == 0 ? 1e-5 + 1e-4 : 1e-5;
        ASSERT_NEAR(rec[i].time - rec[i - 1].time, gap, 1e-9) << "code " << i;
    }
}

// Two channels of a multi-channel start take the interleaved codes of each
// update at the same instant.
TEST(Waveform, MultiChannelUpdatesAreInterleaved) {
    uint16_t card = registered(PRL_CARD_EGRET, 3);
    uint16_t codes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint16_t chans[2] = {1, 0};
    uint16_t id;
    ASSERT_STATUS(PRL_AO_ContBufferSetup(card, codes, 8, &id), 0);
    ASSERT_STATUS(PRL_AO_ContWriteMultiChannels(card, 2, chans, id, 4, 1, 400, 0, PRL_SYNCH_OP), 0);
    PRL_Release_Card(card);
    std::vector<Played> rec = recorded("Egret", 3);
    ASSERT_EQ(rec.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(rec[i].code, i + 1);
        EXPECT_EQ(rec[i].channel, chans[i % 2]);
        EXPECT_DOUBLE_EQ(rec[i].time, rec[i & ~size_t{1}].time);
    }
}

TEST(Waveform, StartChecksItsArguments) {
    uint16_t card = registered(PRL_CARD_BITTERN, 0);
    std::vector<uint16_t> codes(64, 2048);
    uint16_t id;
    struct Case {
        const char* what;
        uint16_t channel, buf;
        uint32_t count, interval;
        uint16_t mode;
        PRL_Status status;
    } cases[] = {
        {"channel the model lacks", 2, 0, 64, 400, 2, PRL_ERR_INVALID_CHANNEL},
        {"buffer never set up", 0, 1, 64, 400, 2, PRL_ERR_INVALID_BUFFER},
        {"count beyond the buffer", 0, 0, 65, 400, 2, PRL_ERR_BUFFER_OVERFLOW},
        {"count 0", 0, 0, 0, 400, 2, PRL_ERR_INVALID_ARGUMENT},
        {"interval 0", 0, 0, 64, 0, 2, PRL_ERR_INVALID_ARGUMENT},
        {"mode 3", 0, 0, 64, 400, 3, PRL_ERR_INVALID_ARGUMENT},
    };
    EXPECT_STATUS(PRL_AO_ContWriteChannel(card, 0, 0, 64, 1, 400, 0, 2), PRL_ERR_INVALID_BUFFER);
    ASSERT_STATUS(PRL_AO_ContBufferSetup(card, codes.data(), 64, &id), 0);
    for (const Case& c : cases)
        EXPECT_EQ(
            PRL_AO_ContWriteChannel(card, c.channel, c.buf, c.count, 1, c.interval, 0, c.mode),
            c.status)
            << c.what;
    // Double-buffer mode needs two buffers; the half report needs it on.
    ASSERT_STATUS(PRL_AO_ContWriteChannel(card, 0, 0, 64, 0, 400, 0, 2), 0);
    uint32_t ready, count;
    EXPECT_STATUS(PRL_AO_AsyncDblBufferHalfReady(card, &ready), PRL_ERR_NOT_READY);
    EXPECT_STATUS(PRL_AO_ContWriteChannel(card, 0, 0, 64, 0, 400, 0, 2), PRL_ERR_BUSY);
    EXPECT_STATUS(PRL_AO_Config(card, 0, 0, 0, 0, 0, 0), PRL_ERR_BUSY);
    EXPECT_STATUS(PRL_AO_AsyncClear(card, nullptr, 0), PRL_ERR_NULL_POINTER);
    EXPECT_STATUS(PRL_AO_AsyncClear(card, &count, 2), PRL_ERR_INVALID_ARGUMENT);
    ASSERT_STATUS(PRL_AO_AsyncClear(card, &count, 0), 0);
    ASSERT_STATUS(PRL_AO_AsyncDblBufferMode(card, 1), 0);
    EXPECT_STATUS(PRL_AO_ContWriteChannel(card, 0, 0, 64, 0, 400, 0, 2), PRL_ERR_INVALID_BUFFER);
    PRL_Release_Card(card);
    EXPECT_STATUS(PRL_AO_AsyncCheck(card, &ready, &count), PRL_ERR_INVALID_CARD);
}

// Rising edges on port A bit 0 reach the external trigger input.
void trigger_edge(uint16_t card) {
    PRL_DO_WritePort(card, PRL_PORT_A, 0);
    PRL_DO_WritePort(card, PRL_PORT_A, 1);
}

// The clear in every state the output can be in: what it reports and that
// the card is free afterwards.
TEST(Waveform, ClearInEveryState) {
    enum class State { NeverStarted, Armed, Playing, Ended, Cleared };
    struct Case {
        const char* what;
        State state;
        uint16_t stop_mode;
        PRL_Status status;
    } cases[] = {
        {"nothing started", State::NeverStarted, 0, PRL_ERR_NOT_RUNNING},
        {"waiting for a trigger", State::Armed, 0, 0},
        {"waiting for a trigger, at the end of the pass", State::Armed, 1, 0},
        {"playing", State::Playing, 0, 0},
        {"playing, at the end of the pass", State::Playing, 1, 0},
        {"ended by itself", State::Ended, 0, 0},
        {"cleared already", State::Cleared, 0, PRL_ERR_NOT_RUNNING},
    };
    const uint32_t pass = 1000;  // 10 ms a pass
    std::vector<uint16_t> codes(pass, 3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t card = registered(PRL_CARD_CURLEW, 0);
        uint16_t id;
        ASSERT_STATUS(PRL_AO_ContBufferSetup(card, codes.data(), pass, &id), 0);
        bool external = c.state == State::Armed;
        ASSERT_STATUS(PRL_AO_Config(card, 0, external ? 34 : 0, 0, 0, 0, 1), 0);
        uint32_t iterations = c.state == State::Ended ? 2 : 0;
        if (c.state != State::NeverStarted) {
            ASSERT_STATUS(PRL_AO_ContWriteChannel(card, 0, id, pass, iterations, 400, 0, 2), 0);
        }
        uint32_t stopped = 0, count = 0;
        if (c.state == State::Playing) std::this_thread::sleep_for(15ms);
        if (c.state == State::Ended) {
            ASSERT_TRUE(eventually(
                [&] { return PRL_AO_AsyncCheck(card, &stopped, &count) == 0 && stopped == 1; }));
        }
        if (c.state == State::Cleared) {
            ASSERT_STATUS(PRL_AO_AsyncClear(card, &count, 0), 0);
        }

        count = 12345;
        auto before = std::chrono::steady_clock::now();
        EXPECT_STATUS(PRL_AO_AsyncClear(card, &count, c.stop_mode), c.status);
        auto took = std::chrono::steady_clock::now() - before;
        if (c.status == 0) {
            if (c.state == State::Armed) {
                EXPECT_EQ(count, 0u);
                EXPECT_LT(took, 5ms);
            }
            if (c.state == State::Ended) {
                EXPECT_EQ(count, 2 * pass);
            }
            if (c.state == State::Playing) {
                EXPECT_GT(count, pass);
                if (c.stop_mode == 1) {
                    EXPECT_EQ(count % pass, 0u) << count;
                }
            }
            // Nothing runs any more, and the registrations went with the clear.
            EXPECT_STATUS(PRL_AO_AsyncCheck(card, &stopped, &count), PRL_ERR_NOT_RUNNING);
            EXPECT_STATUS(PRL_AO_Config(card, 0, 0, 0, 0, 0, 0), 0);
            EXPECT_STATUS(PRL_AO_ContWriteChannel(card, 0, id, pass, 1, 400, 0, 2),
                          PRL_ERR_INVALID_BUFFER);
        }
        PRL_Release_Card(card);
    }
}

struct Counter {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<int> last_event{-1};
    void* arg = nullptr;
    std::chrono::microseconds linger{0};
};

void counting_handler(int event, void* arg) {
    Counter* c = static_cast<Counter*>(arg);
    c->inside = true;
    c->last_event = event;
    if (c->linger.count() > 0) std::this_thread::sleep_for(c->linger);
    ++c->calls;
    c->inside = false;
}

// Triggers: each accepted one raises event 4 and plays its pass; an edge
// during a pass is ignored; after the re-trigger count the output ends by
// itself and raises event 0 once.
TEST(Waveform, RetriggeredPassesAndTheirEvents) {
    uint16_t card = registered(PRL_CARD_AVOCET, 1);
    ASSERT_STATUS(PRL_DIO_PortConfig(card, PRL_PORT_A, PRL_DIO_OUTPUT), 0);
    std::vector<uint16_t> codes(1000, 4000);
    uint16_t id;
    ASSERT_STATUS(PRL_AO_ContBufferSetup(card, codes.data(), 1000, &id), 0);
    ASSERT_STATUS(PRL_AO_Config(card, 0, 34, 2, 0, 0, 1), 0);
    Counter triggers, ends;
    ASSERT_STATUS(PRL_AO_EventCallBackEx(card, 1, PRL_AO_EVT_TRIGGER, counting_handler, &triggers),
                  0);
    ASSERT_STATUS(PRL_AO_EventCallBackEx(card, 1, PRL_AO_EVT_END, counting_handler, &ends), 0);
    ASSERT_STATUS(PRL_AO_ContWriteChannel(card, 0, id, 1000, 1, 400, 0, 2), 0);

    std::this_thread::sleep_for(5ms);
    uint32_t stopped = 9, count = 9;
    ASSERT_STATUS(PRL_AO_AsyncCheck(card, &stopped, &count), 0);
    EXPECT_EQ(stopped, 0u);
    EXPECT_EQ(count, 0u);

    trigger_edge(card);
    trigger_edge(card);  // while the first pass plays: ignored
    ASSERT_TRUE(eventually([&] { return triggers.calls == 1; }));
    EXPECT_EQ(triggers.last_event, PRL_AO_EVT_TRIGGER);
    std::this_thread::sleep_for(20ms);
    ASSERT_STATUS(PRL_AO_AsyncCheck(card, &stopped, &count), 0);
    EXPECT_EQ(stopped, 0u);
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ(triggers.calls, 1);

    trigger_edge(card);
    ASSERT_TRUE(eventually([&] { return ends.calls == 1; }));
    EXPECT_EQ(ends.last_event, PRL_AO_EVT_END);
    ASSERT_STATUS(PRL_AO_AsyncCheck(card, &stopped, &count), 0);
    EXPECT_EQ(stopped, 1u);
    EXPECT_EQ(count, 2000u);
    trigger_edge(card);
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(triggers.calls, 2);
    EXPECT_EQ(ends.calls, 1);
    ASSERT_STATUS(PRL_AO_AsyncClear(card, &count, 0), 0);
    PRL_Release_Card(card);
}

// A removal that returns while a half event is due or its callback runs:
// from then on the callback does not run.
TEST(WaveformCallbacks, RemovalWhileAnEventIsDue) {
    DoubleBuffered run(PRL_CARD_DUNLIN, 0, 100, 2048, 2048);  // 4 ms halves at interval 1600
    Counter halves;
    halves.linger = 1500us;
    ASSERT_STATUS(run.start(1600), 0);
    for (int round = 0; round < 5; ++round) {
        ASSERT_STATUS(
            PRL_AO_EventCallBackEx(run.card, 1, PRL_AO_EVT_DBHALF, counting_handler, &halves), 0);
        int seen = halves.calls;
        ASSERT_TRUE(eventually([&] { return halves.calls > seen || halves.inside; }));
        std::this_thread::sleep_for(std::chrono::microseconds(700 * round));
        ASSERT_STATUS(PRL_AO_EventCallBackEx(run.card, 0, PRL_AO_EVT_DBHALF, nullptr, nullptr), 0);
        EXPECT_FALSE(halves.inside) << "round " << round;
        int after = halves.calls;
        std::this_thread::sleep_for(12ms);
        EXPECT_EQ(halves.calls, after) << "round " << round;
    }
    uint32_t count;
    ASSERT_STATUS(PRL_AO_AsyncClear(run.card, &count, 0), 0);
    PRL_Release_Card(run.card);
}

struct ClearingHandler {
    uint16_t card = 0;
    std::atomic<int> calls{0};
    std::atomic<int> status{1};
    int clear_on = 3;
    bool release = false;
};

void clearing_handler(int, void* arg) {
    ClearingHandler* h = static_cast<ClearingHandler*>(arg);
    if (++h->calls != h->clear_on) return;
    uint32_t count;
    h->status = h->release ? PRL_Release_Card(h->card) : PRL_AO_AsyncClear(h->card, &count, 0);
}

// The clear, or the release, of the card from inside the output's own
// callback: it returns, and no further event follows.
TEST(WaveformCallbacks, ClearOrReleaseFromInsideACallback) {
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "release" : "clear");
        DoubleBuffered run(PRL_CARD_HERON, 1, 100, 2048, 2048);  // 1 ms halves
        ClearingHandler h;
        h.card = run.card;
        h.release = release;
        ASSERT_STATUS(PRL_AO_EventCallBackEx(run.card, 1, PRL_AO_EVT_DBHALF, clearing_handler, &h),
                      0);
        ASSERT_STATUS(run.start(), 0);
        ASSERT_TRUE(eventually([&] { return h.status != 1; }));
        EXPECT_STATUS(h.status, 0);
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(h.calls, 3);
        uint32_t stopped, count;
        EXPECT_STATUS(PRL_AO_AsyncCheck(run.card, &stopped, &count),
                      release ? PRL_ERR_INVALID_CARD : PRL_ERR_NOT_RUNNING);
        if (!release) PRL_Release_Card(run.card);
    }
}

// A release with callbacks installed, while halves keep coming: when it
// returns no callback runs, and none runs later.
TEST(WaveformCallbacks, ReleaseWithACallbackInstalled) {
    DoubleBuffered run(PRL_CARD_IBIS, 2, 100, 2048, 2048);
    Counter halves;
    halves.linger = 500us;
    ASSERT_STATUS(PRL_AO_EventCallBackEx(run.card, 1, PRL_AO_EVT_DBHALF, counting_handler, &halves),
                  0);
    ASSERT_STATUS(run.start(), 0);
    ASSERT_TRUE(eventually([&] { return halves.calls >= 3; }));
    PRL_Release_Card(run.card);
    EXPECT_FALSE(halves.inside);
    int after = halves.calls;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(halves.calls, after);
}

}  // namespace
