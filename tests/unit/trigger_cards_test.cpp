// The external trigger pulses of each card: [[trigger]] entries narrow by
// model and card number, so that of two cards started alike only the one
// whose entry gives it pulses is triggered, in the acquisition, the waveform
// output and the group output alike.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "prlio/prlio.h"
#include "sim_fixture.h"
#include "statuses.h"

namespace {

// Card number 1 of every model has one pulse 0.05 s after each start; every
// other card none.
const char* kConfig = R"(
time_scale = 20.0
[[trigger]]
enabled = false
[[trigger]]
number = 1
first = 0.05
period = 0
)";

const simtest::SimEnvironment g_environment("trigger_cards_test", kConfig);

using namespace std::chrono_literals;

// How a triggered operation is started and looked at on one card.
struct Operation {
    const char* what;
    uint16_t model;
    // Starts the operation, waiting for an external trigger, with buffer
    // `which` (0 or 1).
    std::function<void(uint16_t, int)> start;
    // Whether it has ended, and what it has done (samples or updates).
    std::function<bool(uint16_t, uint32_t&)> check;
};

int16_t g_samples[2][100];
uint16_t g_codes[2][100];

const Operation kOperations[] = {
    {"acquisition", PRL_CARD_FULMAR,
     [](uint16_t h, int which) {
         uint16_t id;
         ASSERT_STATUS(PRL_AI_Config(h, 0, PRL_AI_TRGSRC_EXTD, 0, 0, 0, 0), 0);
         ASSERT_STATUS(PRL_AI_ContBufferSetup(h, g_samples[which], 100, &id), 0);
         ASSERT_STATUS(PRL_AI_ContReadChannel(h, 0, id, 100, 400, 400, PRL_ASYNCH_OP), 0);
     },
     [](uint16_t h, uint32_t& done) {
         uint32_t stopped = 0;
         EXPECT_STATUS(PRL_AI_AsyncCheck(h, &stopped, &done), 0);
         return stopped != 0;
     }},
    {"waveform output", PRL_CARD_FULMAR,
     [](uint16_t h, int which) {
         uint16_t id;
         ASSERT_STATUS(PRL_AO_Config(h, 0, PRL_AO_TRGSRC_EXTD, 0, 0, 0, 0), 0);
         ASSERT_STATUS(PRL_AO_ContBufferSetup(h, g_codes[which], 100, &id), 0);
         ASSERT_STATUS(PRL_AO_ContWriteChannel(h, 0, id, 100, 1, 400, 0, PRL_ASYNCH_OP), 0);
     },
     [](uint16_t h, uint32_t& done) {
         uint32_t stopped = 0;
         EXPECT_STATUS(PRL_AO_AsyncCheck(h, &stopped, &done), 0);
         return stopped != 0;
     }},
    {"group output", PRL_CARD_KESTREL,
     [](uint16_t h, int which) {
         uint16_t id;
         const uint16_t channel = 0;
         ASSERT_STATUS(PRL_AO_Group_Setup(h, PRL_AO_GROUP_A, 1, &channel), 0);
         ASSERT_STATUS(PRL_AO_ContBufferSetup(h, g_codes[which], 100, &id), 0);
         ASSERT_STATUS(PRL_AO_Config(h, PRL_AO_GROUP_A, PRL_AO_TRGSRC_EXTD, 0, 0, 0, 0), 0);
         ASSERT_STATUS(PRL_AO_Group_WFM_Start(h, PRL_AO_GROUP_A, id, 0, 100, 1, 400, 1), 0);
     },
     [](uint16_t h, uint32_t& done) {
         uint8_t finished = 0;
         EXPECT_STATUS(PRL_AO_Group_WFM_AsyncCheck(h, PRL_AO_GROUP_A, &finished, &done), 0);
         return finished != 0;
     }},
};

TEST(TriggerPerCard, OnlyTheCardWhoseEntryGivesPulsesIsTriggered) {
    ASSERT_TRUE(g_environment.ready());
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.what);
        uint16_t off = simtest::registered(op.model, 0);
        uint16_t on = simtest::registered(op.model, 1);
        op.start(off, 0);
        op.start(on, 1);
        uint32_t done = 0;
        EXPECT_TRUE(simtest::eventually([&] { return op.check(on, done); }));
        EXPECT_EQ(done, 100u);
        // Long after the pulse the other card had from the same start,
        // were the pulses shared: its operation still waits.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(op.check(off, done));
        EXPECT_EQ(done, 0u);
        EXPECT_STATUS(PRL_Release_Card(off), 0);
        EXPECT_STATUS(PRL_Release_Card(on), 0);
    }
}

}  // namespace
