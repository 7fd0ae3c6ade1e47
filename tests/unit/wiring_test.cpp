// The outputs wired to the inputs: an input sees the level its output drove
// at the moment of each sample, also while the library produces the input's
// samples some milliseconds after the output played them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "prlio/prlio.h"
#include "sim_fixture.h"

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
    ASSERT_EQ(PRL_AI_ContBufferSetup(card, ai_buf, 4000, &ai_id), 0);
    ASSERT_EQ(PRL_AO_ContBufferSetup(card, ao_buf, 64, &ao_id), 0);
    ASSERT_EQ(PRL_AI_ContReadChannel(card, 0, ai_id, 4000, 400, 400, PRL_ASYNCH_OP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(PRL_AO_ContWriteChannel(card, 0, ao_id, 64, 4, 4000, 0, PRL_ASYNCH_OP), 0);
    ASSERT_TRUE(
        wait_stopped([&](uint32_t* s, uint32_t* c) { return PRL_AO_AsyncCheck(card, s, c); }));
    ASSERT_TRUE(
        wait_stopped([&](uint32_t* s, uint32_t* c) { return PRL_AI_AsyncCheck(card, s, c); }));
    uint32_t start = 0, count = 0;
    PRL_AI_AsyncClear(card, &start, &count);
    PRL_AO_AsyncClear(card, &count, 0);
    ASSERT_EQ(PRL_Release_Card(card), 0);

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
