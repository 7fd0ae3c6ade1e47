// The control header from C++: a configuration loaded by a test replaces the
// one in force as a whole, and what hangs on it follows: a reference taken
// before stays readable, fault rules and expectations are counted afresh,
// signals set before a registration reach it, and card claims follow the
// new scope.  Each test is a process of its own and ends with the
// environment's configuration back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "cardsim/claims.h"
#include "cardsim/config.h"
#include "prlio/prlio.h"
#include "prlio/sim.h"
#include "sim_fixture.h"
#include "statuses.h"

namespace {

struct ControlTest : ::testing::Test {
    void TearDown() override {
        PRLSIM_ReleaseAll();
        EXPECT_STATUS(PRLSIM_Reset(), PRL_NO_ERROR);
    }
};

std::string unmet_text() {
    uint32_t unmet = 0;
    char text[1024];
    EXPECT_STATUS(PRLSIM_Expectations(&unmet, text, sizeof text, nullptr), PRL_NO_ERROR);
    return text;
}

TEST_F(ControlTest, AConfigurationReplacedStaysReadableAndFaultsAndExpectationsStartAgain) {
    const char* world =
        "claims = \"process\"\n"
        "[[fault]]\ncall = \"PRL_Register_Card\"\nstatus = -20\nskip = 1\ncount = 1\n"
        "[[expect]]\ncall = \"PRL_Release_Card\"\ncount = 1\n";
    ASSERT_STATUS(PRLSIM_Configure(world), PRL_NO_ERROR);
    const cardsim::Config& before = cardsim::config();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The fault counts from its own configuration, card by card: one
        // registration of the card passes, the next fails, in each round.
        PRL_Status card = PRL_Register_Card(PRL_CARD_FULMAR, 0);
        ASSERT_GE(card, 0);
        EXPECT_STATUS(PRL_Register_Card(PRL_CARD_FULMAR, 0), PRL_ERR_RESOURCE);
        EXPECT_NE(unmet_text().find("expected PRL_Release_Card exactly once; it was not called"),
                  std::string::npos);
        EXPECT_STATUS(PRL_Release_Card(card), PRL_NO_ERROR);
        EXPECT_EQ(unmet_text(), "");
        ASSERT_STATUS(PRLSIM_Configure(world), PRL_NO_ERROR);
    }
    // The first configuration is still there to read (AddressSanitizer
    // would see it freed).
    EXPECT_EQ(before.faults.size(), 1u);
    EXPECT_EQ(before.expects.size(), 1u);
    EXPECT_NE(&before, &cardsim::config());
}

TEST_F(ControlTest, ASignalSetBeforeARegistrationReachesItUntilTheNextConfiguration) {
    ASSERT_STATUS(PRLSIM_Configure("claims = \"process\"\n"), PRL_NO_ERROR);
    ASSERT_STATUS(PRLSIM_SetSignal("model = \"Gannet\"\nshape = \"dc\"\noffset = 5.0"),
                  PRL_NO_ERROR);
    ASSERT_STATUS(PRLSIM_SetSignal("model = \"Gannet\"\nchannel = 3\nshape = \"dc\"\noffset = -1"),
                  PRL_NO_ERROR);
    auto read = [](uint16_t model, uint16_t channel) {
        PRL_Status card = PRL_Register_Card(model, 0);
        EXPECT_GE(card, 0);
        double volts = 99;
        EXPECT_STATUS(PRL_AI_VReadChannel(card, channel, &volts), PRL_NO_ERROR);
        PRL_Release_Card(card);
        return volts;
    };
    EXPECT_NEAR(read(PRL_CARD_GANNET, 0), 5.0, 1e-3);
    EXPECT_NEAR(read(PRL_CARD_GANNET, 3), -1.0, 1e-3);          // the later rule wins
    EXPECT_GT(std::abs(read(PRL_CARD_FULMAR, 0) - 5.0), 1e-3);  // another model
    ASSERT_STATUS(PRLSIM_Configure("claims = \"process\"\n"), PRL_NO_ERROR);
    EXPECT_GT(std::abs(read(PRL_CARD_GANNET, 0) - 5.0), 1e-3);
}

// Calls that count towards expectations and fault rules while another
// thread puts configurations in force, one after the other: the calls find
// every check and rule they use still there (AddressSanitizer would see one
// freed), and each configuration's verdict is its own.
TEST_F(ControlTest, ConfigurationsPutInForceWhileAnotherThreadCalls) {
    const char* world =
        "claims = \"process\"\nstrict = true\n"
        "[[fault]]\ncall = \"PRL_AI_ReadChannel\"\nstatus = -13\nskip = 3\n"
        "[[expect]]\ncall = \"PRL_AI_ReadChannel\"\nmin_count = 0\n";
    ASSERT_STATUS(PRLSIM_Configure(world), PRL_NO_ERROR);
    std::atomic<bool> done{false};
    std::thread caller([&] {
        int16_t code = 0;
        while (!done) PRL_AI_ReadChannel(999, 0, &code);  // no such card: a failure, counted
    });
    for (int i = 0; i < 300; ++i) ASSERT_STATUS(PRLSIM_Configure(world), PRL_NO_ERROR);
    done = true;
    caller.join();
    ASSERT_STATUS(PRLSIM_Configure(world), PRL_NO_ERROR);
    EXPECT_EQ(unmet_text(), "");
}

// Whether another open file of the claim of Fulmar 0 could be locked now.
bool claim_file_free() {
    std::string path = std::string(cardsim::claims_directory()) + "/Fulmar-0";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

TEST_F(ControlTest, ClaimsFollowTheConfigurationInForce) {
    simtest::ScratchDir dir("control_claims");
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    ASSERT_STATUS(PRLSIM_Configure("claims = \"machine\"\n"), PRL_NO_ERROR);
    PRL_Status card = PRL_Register_Card(PRL_CARD_FULMAR, 0);
    ASSERT_GE(card, 0);
    EXPECT_FALSE(claim_file_free());
    EXPECT_STATUS(PRLSIM_Configure("claims = \"process\"\n"), PRL_ERR_BUSY);
    EXPECT_STATUS(PRLSIM_ReleaseAll(), PRL_NO_ERROR);
    EXPECT_TRUE(claim_file_free());
    ASSERT_STATUS(PRLSIM_Configure("claims = \"process\"\n"), PRL_NO_ERROR);
    card = PRL_Register_Card(PRL_CARD_FULMAR, 0);
    ASSERT_GE(card, 0);
    EXPECT_TRUE(claim_file_free());
}

}  // namespace
