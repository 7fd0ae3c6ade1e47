// The group-output engine through the library calls: what each channel of a
// group plays (in the output recording), the FIFO size limit, the finish
// flags and end events, double-buffered and re-triggered runs, the clear and
// the callback guarantees in both callback forms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cardsim/clock.h"
#include "prlio/prlio.h"
#include "sim_fixture.h"
#include "statuses.h"

namespace {

// Ten simulated seconds per real second, no scheduled trigger pulses
// (triggers come from port A bit 0), and a recording of every output code.
const simtest::SimEnvironment environment("group_output_test",
                                          "time_scale = 10.0\n[trigger]\nenabled = false\n",
                                          simtest::kRecord);

using namespace std::chrono_literals;
using simtest::Events;
using simtest::eventually;
using simtest::registered;

// The codes each channel of one card played since `from` (simulated
// seconds), in order.
std::map<int, std::vector<unsigned>> played(const char* model, int number, double from) {
    std::map<int, std::vector<unsigned>> out;
    for (const simtest::Played& p : simtest::recorded(environment.record, model, number))
        if (p.time >= from) out[p.channel].push_back(p.code);
    return out;
}

double now_seconds() { return cardsim::ticks_to_seconds(cardsim::now_ticks()); }

std::vector<unsigned> repeated(const std::vector<uint16_t>& table, int times) {
    std::vector<unsigned> out;
    for (int k = 0; k < times; ++k) out.insert(out.end(), table.begin(), table.end());
    return out;
}

// Polls the finish flag back to back until it reads `last`; gives every
// value it took on the way, in order, without repeats.
std::vector<unsigned> finish_values(uint16_t card, uint16_t group, uint8_t last) {
    std::vector<unsigned> seen;
    uint8_t finished = 0;
    uint32_t count = 0;
    auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        EXPECT_STATUS(PRL_AO_Group_WFM_AsyncCheck(card, group, &finished, &count), 0);
        if (seen.empty() || seen.back() != finished) seen.push_back(finished);
        if (finished == last) break;
    }
    return seen;
}

// What reaches the plain callback form, which takes no argument.
Events plain_events;

void plain_handler(int event) { plain_events.add(event); }

// Per-channel tables composed into one buffer reach their own channels, from
// the FIFO and by DMA, on Kestrel (group A) and Lapwing (group AB); the run
// ends on the finish value of its group after the iterations asked for.
TEST(GroupOutput, ComposedTablesPlayOnTheirChannels) {
    struct Case {
        uint16_t type;
        const char* model;
        uint16_t group;
        std::vector<uint16_t> channels;
        bool fifo;
        uint8_t finished;
    };
    const Case cases[] = {
        {PRL_CARD_KESTREL, "Kestrel", PRL_AO_GROUP_A, {0, 1}, true, 1},
        {PRL_CARD_KESTREL, "Kestrel", PRL_AO_GROUP_A, {2, 0, 3}, false, 1},
        {PRL_CARD_LAPWING, "Lapwing", PRL_AO_GROUP_AB, {0, 1, 4, 5}, true, 3},
        {PRL_CARD_LAPWING, "Lapwing", PRL_AO_GROUP_AB, {5, 0, 6}, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.fifo ? " FIFO" : " DMA") + " list of " +
                     std::to_string(c.channels.size()));
        const uint16_t n = static_cast<uint16_t>(c.channels.size());
        std::vector<std::vector<uint16_t>> tables(n);
        std::vector<const uint16_t*> patterns;
        for (uint16_t k = 0; k < n; ++k) {
            for (uint16_t u = 0; u < 64; ++u)
                tables[k].push_back(static_cast<uint16_t>(1000 * k + u));
            patterns.push_back(tables[k].data());
        }
        std::vector<uint16_t> buffer(64u * n);
        uint16_t card = registered(c.type, 1);
        double from = now_seconds();
        ASSERT_STATUS(PRL_AO_Group_Setup(card, c.group, n, c.channels.data()), 0);
        ASSERT_STATUS(PRL_AO_ContBufferComposeAll(card, c.group, 64, buffer.data(), patterns.data(),
                                                  c.fifo ? 1 : 0),
                      0);
        EXPECT_EQ(buffer[n + 1], tables[1][1]);  // update 1, second channel
        uint16_t id;
        ASSERT_STATUS(PRL_AO_ContBufferSetup(card, buffer.data(), 64u * n, &id), 0);
        if (c.fifo) {
            ASSERT_STATUS(PRL_AO_Group_FIFOLoad(card, c.group, id, 64u * n), 0);
        }
        ASSERT_STATUS(PRL_AO_Config(card, c.group, 0, 0, 0, 0, 0), 0);
        ASSERT_STATUS(PRL_AO_Group_WFM_Start(card, c.group, c.fifo ? PRL_AO_FIFO_BUFFER : id, 0,
                                             c.fifo ? 0 : 64, 3, 400, 1),
                      0);
        std::vector<unsigned> flags = finish_values(card, c.group, c.finished);
        EXPECT_EQ(flags.back(), c.finished);
        uint32_t count = 0;
        ASSERT_STATUS(PRL_AO_Group_WFM_AsyncClear(card, c.group, &count, 0), 0);
        EXPECT_EQ(count, 3u * 64);
        PRL_Release_Card(card);

        auto rec = played(c.model, 1, from);
        EXPECT_EQ(rec.size(), n);
        for (uint16_t k = 0; k < n; ++k)
            EXPECT_EQ(rec[c.channels[k]], repeated(tables[k], 3)) << "channel " << c.channels[k];
    }
}

// Group AB from the FIFOs with sides of different length: side A finishes
// first (flag 1, event 0), then side B (flag 3, event 2); the flag never
// shows 2 alone.  The end events reach whichever form is installed.
TEST(GroupOutput, SidesOfGroupAbFinishInTheirOwnTime) {
    uint16_t card = registered(PRL_CARD_LAPWING, 2);
    double from = now_seconds();
    const uint16_t list[3] = {0, 1, 4};
    std::vector<uint16_t> side_a(2 * 50), side_b(2000);
    for (size_t i = 0; i < side_a.size(); ++i) side_a[i] = static_cast<uint16_t>(1000 + i);
    for (size_t i = 0; i < side_b.size(); ++i) side_b[i] = static_cast<uint16_t>(3000 + i);
    uint16_t id_a, id_b;
    ASSERT_STATUS(PRL_AO_ContBufferSetup(card, side_a.data(), 100, &id_a), 0);
    ASSERT_STATUS(PRL_AO_ContBufferSetup(card, side_b.data(), 2000, &id_b), 0);
    ASSERT_STATUS(PRL_AO_Group_FIFOLoad(card, PRL_AO_GROUP_A, id_a, 100), 0);
    ASSERT_STATUS(PRL_AO_Group_FIFOLoad(card, PRL_AO_GROUP_B, id_b, 2000), 0);
    ASSERT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_AB, 3, list), 0);
    Events ex_events;
    ASSERT_STATUS(PRL_AO_EventCallBack(card, 1, PRL_AO_EVT_END, plain_handler), 0);
    ASSERT_STATUS(PRL_AO_EventCallBackEx(card, 1, PRL_AO_EVT_END_B, simtest::log_event, &ex_events),
                  0);
    // Side A: 2 x 50 updates of 100 us, side B: 2 x 2000.
    ASSERT_STATUS(
        PRL_AO_Group_WFM_Start(card, PRL_AO_GROUP_AB, PRL_AO_FIFO_BUFFER, 0, 0, 2, 4000, 1), 0);

    std::vector<unsigned> flags = finish_values(card, PRL_AO_GROUP_AB, 3);
    EXPECT_TRUE(flags == std::vector<unsigned>({0, 1, 3}) || flags == std::vector<unsigned>({1, 3}))
        << "flags seen: " << testing::PrintToString(flags);
    EXPECT_TRUE(
        eventually([&] { return !plain_events.get().empty() && !ex_events.get().empty(); }));
    EXPECT_EQ(plain_events.get(), std::vector<int>({PRL_AO_EVT_END}));
    EXPECT_EQ(ex_events.get(), std::vector<int>({PRL_AO_EVT_END_B}));
    uint32_t count;
    ASSERT_STATUS(PRL_AO_Group_WFM_AsyncClear(card, PRL_AO_GROUP_AB, &count, 0), 0);
    EXPECT_EQ(count, 4000u);  // the longer side's updates
    PRL_Release_Card(card);

    auto rec = played("Lapwing", 2, from);
    std::vector<uint16_t> ch0, ch1;
    for (size_t i = 0; i < side_a.size(); ++i) (i % 2 ? ch1 : ch0).push_back(side_a[i]);
    EXPECT_EQ(rec[0], repeated(ch0, 2));
    EXPECT_EQ(rec[1], repeated(ch1, 2));
    EXPECT_EQ(rec[4], repeated(side_b, 2));
}

// Each side's FIFO holds PRL_AO_FIFO_SIZE codes: a load that would give a
// side more fails with PRL_ERR_FIFO_OVERFLOW and leaves the FIFO as it was.
TEST(GroupOutput, FifoLoadsUpToItsSize) {
    static uint16_t codes[2 * PRL_AO_FIFO_SIZE + 2];
    for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i)
        codes[i] = static_cast<uint16_t>(i % 4096);
    uint16_t kestrel = registered(PRL_CARD_KESTREL, 2);
    uint16_t lapwing = registered(PRL_CARD_LAPWING, 3);
    uint16_t fulmar = registered(PRL_CARD_FULMAR, 3);
    const uint16_t ab[2] = {0, 4};
    ASSERT_STATUS(PRL_AO_Group_Setup(lapwing, PRL_AO_GROUP_AB, 2, ab), 0);
    uint16_t id;
    for (uint16_t card : {kestrel, lapwing})
        ASSERT_STATUS(PRL_AO_ContBufferSetup(card, codes, sizeof codes / sizeof codes[0], &id), 0);
    ASSERT_EQ(id, 0);
    struct Case {
        uint16_t card;
        uint16_t group;
        uint32_t count;
        PRL_Status status;
    };
    const Case cases[] = {
        {kestrel, PRL_AO_GROUP_A, PRL_AO_FIFO_SIZE, 0},
        {kestrel, PRL_AO_GROUP_A, PRL_AO_FIFO_SIZE + 1, PRL_ERR_FIFO_OVERFLOW},
        {kestrel, PRL_AO_GROUP_B, 16, PRL_ERR_WRONG_MODEL},
        {kestrel, PRL_AO_GROUP_A, 2 * PRL_AO_FIFO_SIZE + 3, PRL_ERR_BUFFER_OVERFLOW},
        {kestrel, PRL_AO_GROUP_A, 0, PRL_ERR_INVALID_ARGUMENT},
        {lapwing, PRL_AO_GROUP_B, PRL_AO_FIFO_SIZE, 0},
        {lapwing, PRL_AO_GROUP_AB, 2 * PRL_AO_FIFO_SIZE, 0},  // 16384 codes to each side
        {lapwing, PRL_AO_GROUP_AB, 2 * PRL_AO_FIFO_SIZE + 1, PRL_ERR_FIFO_OVERFLOW},
        {lapwing, 12, 16, PRL_ERR_INVALID_ARGUMENT},
        {fulmar, PRL_AO_GROUP_A, 16, PRL_ERR_WRONG_MODEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("group " + std::to_string(c.group) + ", " + std::to_string(c.count) +
                     " codes");
        EXPECT_STATUS(PRL_AO_Group_FIFOLoad(c.card, c.group, 0, c.count), c.status);
    }
    // The failed loads left the last good contents: a full FIFO on Kestrel.
    const uint16_t one[1] = {0};
    ASSERT_STATUS(PRL_AO_Group_Setup(kestrel, PRL_AO_GROUP_A, 1, one), 0);
    ASSERT_STATUS(
        PRL_AO_Group_WFM_Start(kestrel, PRL_AO_GROUP_A, PRL_AO_FIFO_BUFFER, 0, 0, 1, 40, 1), 0);
    uint8_t finished;
    uint32_t count;
    ASSERT_EQ(finish_values(kestrel, PRL_AO_GROUP_A, 1).back(), 1u);
    ASSERT_STATUS(PRL_AO_Group_WFM_AsyncCheck(kestrel, PRL_AO_GROUP_A, &finished, &count), 0);
    EXPECT_EQ(count, PRL_AO_FIFO_SIZE);
    ASSERT_STATUS(PRL_AO_Group_WFM_AsyncClear(kestrel, PRL_AO_GROUP_A, &count, 0), 0);
    // The buffer reset empties the FIFOs.
    ASSERT_STATUS(PRL_AO_ContBufferReset(kestrel), 0);
    EXPECT_STATUS(
        PRL_AO_Group_WFM_Start(kestrel, PRL_AO_GROUP_A, PRL_AO_FIFO_BUFFER, 0, 0, 1, 40, 1),
        PRL_ERR_NOT_READY);
    for (uint16_t card : {kestrel, lapwing, fulmar}) PRL_Release_Card(card);
}

TEST(GroupOutput, CallsCheckTheirArgumentsAndState) {
    uint16_t card = registered(PRL_CARD_LAPWING, 0);
    uint16_t codes[64] = {};
    uint16_t id;
    uint8_t finished;
    uint32_t count;
    const uint16_t a[2] = {0, 1}, b[1] = {4}, ab[2] = {0, 4}, wrong[2] = {0, 5}, twice[2] = {1, 1};
    // Setup.
    EXPECT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_A, 2, wrong), PRL_ERR_INVALID_CHANNEL);
    EXPECT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_A, 2, twice), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_A, 0, a), PRL_ERR_INVALID_ARGUMENT);
    EXPECT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_A, 2, nullptr), PRL_ERR_NULL_POINTER);
    // Before any setup.
    EXPECT_STATUS(PRL_AO_Group_WFM_Start(card, PRL_AO_GROUP_A, PRL_AO_FIFO_BUFFER, 0, 0, 1, 400, 1),
                  PRL_ERR_NOT_READY);
    EXPECT_STATUS(PRL_AO_ContBufferComposeAll(card, PRL_AO_GROUP_B, 4, codes, nullptr, 0),
                  PRL_ERR_NULL_POINTER);
    const uint16_t* patterns[1] = {codes};
    EXPECT_STATUS(PRL_AO_ContBufferComposeAll(card, PRL_AO_GROUP_B, 4, codes, patterns, 0),
                  PRL_ERR_NOT_READY);
    EXPECT_STATUS(PRL_AO_Group_WFM_AsyncCheck(card, PRL_AO_GROUP_A, &finished, &count),
                  PRL_ERR_NOT_RUNNING);
    EXPECT_STATUS(PRL_AO_Group_WFM_AsyncClear(card, PRL_AO_GROUP_A, &count, 0),
                  PRL_ERR_NOT_RUNNING);

    ASSERT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_A, 2, a), 0);
    ASSERT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_B, 1, b), 0);
    ASSERT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_AB, 2, ab), 0);
    ASSERT_STATUS(PRL_AO_ContBufferSetup(card, codes, 64, &id), 0);
    struct Start {
        uint16_t group;
        uint32_t buffer, updates, interval;
        uint16_t word;
        PRL_Status status;
    };
    const Start bad[] = {
        {PRL_AO_GROUP_A, PRL_AO_FIFO_BUFFER, 0, 400, 1, PRL_ERR_NOT_READY},  // empty FIFO
        {PRL_AO_GROUP_A, 5, 16, 400, 1, PRL_ERR_INVALID_BUFFER},
        {PRL_AO_GROUP_A, id, 33, 400, 1, PRL_ERR_BUFFER_OVERFLOW},  // 33 x 2 > 64
        {PRL_AO_GROUP_A, id, 0, 400, 1, PRL_ERR_INVALID_ARGUMENT},
        {PRL_AO_GROUP_A, id, 16, 0, 1, PRL_ERR_INVALID_ARGUMENT},
        {PRL_AO_GROUP_A, id, 16, 400, 2, PRL_ERR_INVALID_ARGUMENT},
        {5, id, 16, 400, 1, PRL_ERR_INVALID_ARGUMENT},
    };
    for (const Start& s : bad) {
        SCOPED_TRACE("start of group " + std::to_string(s.group) + " expecting " +
                     std::to_string(s.status));
        EXPECT_EQ(
            PRL_AO_Group_WFM_Start(card, s.group, s.buffer, 0, s.updates, 1, s.interval, s.word),
            s.status);
    }
    // Groups A and B run side by side (without end, at a pace the recording
    // keeps up with); AB needs both sides free.
    ASSERT_STATUS(PRL_AO_Group_WFM_Start(card, PRL_AO_GROUP_A, id, 0, 32, 0, 4000, 1), 0);
    EXPECT_STATUS(PRL_AO_Group_WFM_Start(card, PRL_AO_GROUP_A, id, 0, 32, 0, 4000, 1),
                  PRL_ERR_BUSY);
    EXPECT_STATUS(PRL_AO_Group_WFM_Start(card, PRL_AO_GROUP_AB, id, 0, 32, 0, 4000, 1),
                  PRL_ERR_BUSY);
    EXPECT_STATUS(PRL_AO_Group_FIFOLoad(card, PRL_AO_GROUP_A, id, 64), PRL_ERR_BUSY);
    EXPECT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_A, 2, a), PRL_ERR_BUSY);
    EXPECT_STATUS(PRL_AO_Config(card, PRL_AO_GROUP_A, 0, 0, 0, 0, 0), PRL_ERR_BUSY);
    EXPECT_STATUS(PRL_AO_ContBufferReset(card), PRL_ERR_BUSY);
    EXPECT_STATUS(PRL_AO_Group_WFM_Start(card, PRL_AO_GROUP_B, id, 0, 64, 0, 4000, 1), 0);
    EXPECT_STATUS(PRL_AO_Group_WFM_AsyncCheck(card, PRL_AO_GROUP_B, nullptr, &count),
                  PRL_ERR_NULL_POINTER);
    EXPECT_STATUS(PRL_AO_Group_WFM_AsyncClear(card, PRL_AO_GROUP_B, &count, 2),
                  PRL_ERR_INVALID_ARGUMENT);
    ASSERT_STATUS(PRL_AO_Group_WFM_AsyncCheck(card, PRL_AO_GROUP_A, &finished, &count), 0);
    EXPECT_EQ(finished, 0);  // without end
    for (uint16_t g : {PRL_AO_GROUP_A, PRL_AO_GROUP_B}) {
        EXPECT_STATUS(PRL_AO_Group_WFM_AsyncClear(card, g, &count, 0), 0);
        EXPECT_STATUS(PRL_AO_Group_WFM_AsyncClear(card, g, &count, 0), PRL_ERR_NOT_RUNNING);
    }
    EXPECT_STATUS(PRL_AO_ContBufferReset(card), 0);
    PRL_Release_Card(card);
}

// A clear with stop mode 1 lets the pass under way play to its end: the
// updates played are whole passes, and the last code is the pass's last.
TEST(GroupOutput, ClearAtTheEndOfThePass) {
    uint16_t card = registered(PRL_CARD_KESTREL, 1);
    double from = now_seconds();
    const uint16_t list[1] = {2};
    std::vector<uint16_t> codes(100);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint16_t>(i);
    uint16_t id;
    ASSERT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_A, 1, list), 0);
    ASSERT_STATUS(PRL_AO_ContBufferSetup(card, codes.data(), 100, &id), 0);
    // Passes of 100 updates of 100 us, without end.
    ASSERT_STATUS(PRL_AO_Group_WFM_Start(card, PRL_AO_GROUP_A, id, 0, 100, 0, 4000, 1), 0);
    std::this_thread::sleep_for(3500us);  // in the fourth pass
    uint32_t count = 0;
    ASSERT_STATUS(
        PRL_AO_Group_WFM_AsyncClear(card, PRL_AO_GROUP_A, &count, PRL_AO_STOP_END_OF_PASS), 0);
    EXPECT_GT(count, 0u);
    EXPECT_EQ(count % 100, 0u);
    PRL_Release_Card(card);
    auto rec = played("Kestrel", 1, from);
    ASSERT_EQ(rec[2].size(), count);
    EXPECT_EQ(rec[2].back(), 99u);
}

// Double-buffered: the two buffers play in turn, first buffer first; event 1
// after each, and what the callback writes into the buffer just played is
// what plays two buffers later.
struct Refill {
    uint16_t* buffers[2];
    size_t size;
    std::atomic<int> halves{0};
};

void refill_handler(int event, void* arg) {
    Refill* r = static_cast<Refill*>(arg);
    int h = r->halves++;
    uint16_t* buffer = r->buffers[h % 2];
    for (size_t i = 0; i < r->size; ++i) buffer[i] = static_cast<uint16_t>(100 + h + 2);
}

TEST(GroupOutput, DoubleBufferedRunPlaysTheRefilledBuffersInTurn) {
    uint16_t card = registered(PRL_CARD_KESTREL, 3);
    double from = now_seconds();
    const uint16_t list[2] = {0, 1};
    std::vector<uint16_t> first(2 * 200, 100), second(2 * 200, 101);
    Refill refill{{first.data(), second.data()}, first.size()};
    ASSERT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_A, 2, list), 0);
    ASSERT_STATUS(PRL_AO_AsyncDblBufferMode(card, 1), 0);
    uint16_t id1, id2;
    ASSERT_STATUS(PRL_AO_ContBufferSetup(card, first.data(), 400, &id1), 0);
    ASSERT_STATUS(PRL_AO_ContBufferSetup(card, second.data(), 400, &id2), 0);
    ASSERT_STATUS(PRL_AO_EventCallBackEx(card, 1, PRL_AO_EVT_DBHALF, refill_handler, &refill), 0);
    // 200 updates of 1 ms: a buffer lasts 200 ms of the card's time, time
    // enough for a refill even under a slow build.
    ASSERT_STATUS(PRL_AO_Group_WFM_Start(card, PRL_AO_GROUP_A, id1, id2, 200, 0, 40000, 1), 0);
    ASSERT_TRUE(eventually([&] { return refill.halves >= 8; }));
    uint32_t count;
    ASSERT_STATUS(PRL_AO_Group_WFM_AsyncClear(card, PRL_AO_GROUP_A, &count, 0), 0);
    int halves = refill.halves;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(refill.halves, halves);  // nothing after the clear
    PRL_Release_Card(card);

    auto rec = played("Kestrel", 3, from);
    for (int ch : {0, 1}) {
        ASSERT_GE(rec[ch].size(), 8u * 200) << "channel " << ch;
        for (size_t i = 0; i < 8 * 200; ++i)
            ASSERT_EQ(rec[ch][i], 100 + i / 200) << "channel " << ch << ", update " << i;
    }
}

// Re-triggered (trigger word 0x22) from rising edges on port A bit 0: each
// accepted trigger raises event 6 on group AB and plays the iterations; a
// trigger while they play is ignored.  With a re-trigger count the run ends
// after that many triggers (finish value 3, events 0 and 2).
TEST(GroupOutput, RetriggeredRunPlaysOnEachTrigger) {
    for (uint32_t limit : {0u, 2u}) {
        SCOPED_TRACE("re-trigger count " + std::to_string(limit));
        uint16_t card = registered(PRL_CARD_LAPWING, 1);
        double from = now_seconds();
        const uint16_t list[2] = {0, 4};
        std::vector<uint16_t> codes(2 * 20);
        for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint16_t>(500 + i);
        Events events;
        ASSERT_STATUS(PRL_DIO_PortConfig(card, PRL_PORT_A, PRL_DIO_OUTPUT), 0);
        ASSERT_STATUS(PRL_DO_WritePort(card, PRL_PORT_A, 0), 0);
        ASSERT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_AB, 2, list), 0);
        ASSERT_STATUS(PRL_AO_Config(card, PRL_AO_GROUP_AB, 0x22, limit, 0, 0, 0), 0);
        for (int e : {PRL_AO_EVT_END, PRL_AO_EVT_END_B, PRL_AO_EVT_TRIGGER_AB})
            ASSERT_STATUS(PRL_AO_EventCallBackEx(card, 1, e, simtest::log_event, &events), 0);
        uint16_t id;
        ASSERT_STATUS(PRL_AO_ContBufferSetup(card, codes.data(), 40, &id), 0);
        // 2 x 20 updates of 1 ms: 40 ms of the card's time per trigger.
        ASSERT_STATUS(PRL_AO_Group_WFM_Start(card, PRL_AO_GROUP_AB, id, 0, 20, 2, 40000, 1), 0);
        auto edge = [&] {
            ASSERT_STATUS(PRL_DO_WritePort(card, PRL_PORT_A, 1), 0);
            ASSERT_STATUS(PRL_DO_WritePort(card, PRL_PORT_A, 0), 0);
        };
        uint8_t finished = 0;
        uint32_t count = 0;
        for (int t = 0; t < 3; ++t) {
            edge();
            edge();                             // arrives while the first one's passes play
            std::this_thread::sleep_for(10ms);  // 100 ms of the card's time
            ASSERT_STATUS(PRL_AO_Group_WFM_AsyncCheck(card, PRL_AO_GROUP_AB, &finished, &count), 0);
        }
        ASSERT_TRUE(eventually([&] { return events.get().size() >= (limit ? 4u : 3u); }));
        std::vector<int> expected = limit ? std::vector<int>{6, 6, 0, 2}
                                          : std::vector<int>{6, 6, 6};
        EXPECT_EQ(events.get(), expected);
        EXPECT_EQ(finished, limit ? 3 : 0);
        EXPECT_EQ(count, (limit ? 2u : 3u) * 40);
        ASSERT_STATUS(PRL_AO_Group_WFM_AsyncClear(card, PRL_AO_GROUP_AB, &count, 0), 0);
        PRL_Release_Card(card);

        std::vector<uint16_t> ch0, ch4;
        for (size_t i = 0; i < codes.size(); ++i) (i % 2 ? ch4 : ch0).push_back(codes[i]);
        auto rec = played("Lapwing", 1, from);
        EXPECT_EQ(rec[0], repeated(ch0, limit ? 4 : 6));
        EXPECT_EQ(rec[4], repeated(ch4, limit ? 4 : 6));
    }
}

// A callback that lingers, in either form: once the removal, the clear of
// its group or the release of the card has returned, it is not running and
// does not run again.
struct Lingering {
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
};
Lingering plain_lingering;

void linger() { std::this_thread::sleep_for(1500us); }

void lingering_plain(int) {
    plain_lingering.inside = true;
    ++plain_lingering.calls;
    linger();
    plain_lingering.inside = false;
}

void lingering_ex(int, void* arg) {
    Lingering* l = static_cast<Lingering*>(arg);
    l->inside = true;
    ++l->calls;
    linger();
    l->inside = false;
}

TEST(GroupOutputCallbacks, NoneRunsAfterRemovalClearOrRelease) {
    enum class How { Remove, Clear, Release };
    for (bool plain : {true, false}) {
        for (How how : {How::Remove, How::Clear, How::Release}) {
            SCOPED_TRACE(std::string(plain ? "plain" : "extended") + " form, " +
                         (how == How::Remove  ? "removal"
                          : how == How::Clear ? "clear"
                                              : "release"));
            uint16_t card = registered(PRL_CARD_LAPWING, 0);
            const uint16_t list[1] = {5};
            std::vector<uint16_t> a(20, 2048), b(20, 2048);
            Lingering ex_lingering;
            Lingering& l = plain ? plain_lingering : ex_lingering;
            l.calls = 0;
            ASSERT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_B, 1, list), 0);
            ASSERT_STATUS(PRL_AO_AsyncDblBufferMode(card, 1), 0);
            uint16_t id1, id2;
            ASSERT_STATUS(PRL_AO_ContBufferSetup(card, a.data(), 20, &id1), 0);
            ASSERT_STATUS(PRL_AO_ContBufferSetup(card, b.data(), 20, &id2), 0);
            PRL_Status installed =
                plain ? PRL_AO_EventCallBack(card, 1, PRL_AO_EVT_DBHALF_B, lingering_plain)
                      : PRL_AO_EventCallBackEx(card, 1, PRL_AO_EVT_DBHALF_B, lingering_ex, &l);
            ASSERT_EQ(installed, 0);
            // A buffer every 2 ms of the card's time: halves pile up behind
            // the lingering callback.
            ASSERT_STATUS(PRL_AO_Group_WFM_Start(card, PRL_AO_GROUP_B, id1, id2, 20, 0, 4000, 1),
                          0);
            ASSERT_TRUE(eventually([&] { return l.calls >= 2 && l.inside; }));
            uint32_t count;
            PRL_Status status = 0;
            if (how == How::Remove)
                status = PRL_AO_EventCallBack(card, 0, PRL_AO_EVT_DBHALF_B, nullptr);
            if (how == How::Clear)
                status = PRL_AO_Group_WFM_AsyncClear(card, PRL_AO_GROUP_B, &count, 0);
            if (how == How::Release) status = PRL_Release_Card(card);
            ASSERT_STATUS(status, 0);
            EXPECT_FALSE(l.inside);
            int calls = l.calls;
            std::this_thread::sleep_for(10ms);
            EXPECT_EQ(l.calls, calls);
            if (how != How::Release) PRL_Release_Card(card);
        }
    }
}

struct ClearingHandler {
    uint16_t card = 0;
    std::atomic<int> calls{0};
    std::atomic<int> status{1};
};

void clearing_handler(int, void* arg) {
    ClearingHandler* h = static_cast<ClearingHandler*>(arg);
    if (++h->calls != 3) return;
    uint32_t count;
    h->status = PRL_AO_Group_WFM_AsyncClear(h->card, PRL_AO_GROUP_A, &count, 0);
}

// The clear of a group from inside its own callback returns, and no further
// event follows.
TEST(GroupOutputCallbacks, ClearFromInsideACallback) {
    uint16_t card = registered(PRL_CARD_KESTREL, 0);
    const uint16_t list[1] = {3};
    std::vector<uint16_t> a(20, 2048), b(20, 2048);
    ClearingHandler h;
    h.card = card;
    ASSERT_STATUS(PRL_AO_Group_Setup(card, PRL_AO_GROUP_A, 1, list), 0);
    ASSERT_STATUS(PRL_AO_AsyncDblBufferMode(card, 1), 0);
    uint16_t id1, id2;
    ASSERT_STATUS(PRL_AO_ContBufferSetup(card, a.data(), 20, &id1), 0);
    ASSERT_STATUS(PRL_AO_ContBufferSetup(card, b.data(), 20, &id2), 0);
    ASSERT_STATUS(PRL_AO_EventCallBackEx(card, 1, PRL_AO_EVT_DBHALF, clearing_handler, &h), 0);
    ASSERT_STATUS(PRL_AO_Group_WFM_Start(card, PRL_AO_GROUP_A, id1, id2, 20, 0, 4000, 1), 0);
    ASSERT_TRUE(eventually([&] { return h.status != 1; }));
    EXPECT_STATUS(h.status, 0);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(h.calls, 3);
    uint8_t finished;
    uint32_t count;
    EXPECT_STATUS(PRL_AO_Group_WFM_AsyncCheck(card, PRL_AO_GROUP_A, &finished, &count),
                  PRL_ERR_NOT_RUNNING);
    PRL_Release_Card(card);
}

}  // namespace
