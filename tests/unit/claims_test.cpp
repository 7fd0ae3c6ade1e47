// Cards held machine-wide: a card registered by one process cannot be
// registered by another until the first releases it or ends, however it
// ends; with claims = "process" the rule holds within the process only.
//
// Each test is a process of its own (the library reads its configuration
// once); the processes it races are forked before it makes any call.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "prlio/prlio.h"
#include "sim_fixture.h"

namespace {

using simtest::ScratchDir;

// The simulated card's environment of one test: `config` and a runtime
// directory of the test's own for the claims.
struct ClaimWorld {
    explicit ClaimWorld(const std::string& config) : dir("claims") {
        setenv("PRLIO_SIM_CONFIG", dir.write("sim.toml", config).c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    }
    ScratchDir dir;
};

// A child process that registers Fulmar 0 once `go` can be read, writes the
// status to `result` and then holds the card until it is killed or `hold`
// is 0 seconds.
pid_t racer(int go, int result, unsigned hold) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    char c;
    if (read(go, &c, 1) != 1) _exit(2);
    PRL_Status s = PRL_Register_Card(PRL_CARD_FULMAR, 0);
    if (write(result, &s, sizeof s) != sizeof s) _exit(2);
    sleep(hold);
    _exit(0);
}

struct Race {
    int go[2], result[2];
    Race() {
        EXPECT_EQ(pipe(go), 0);
        EXPECT_EQ(pipe(result), 0);
    }
    // Starts the racers together and gives their statuses.
    std::vector<PRL_Status> run(std::vector<pid_t>& pids, int racers, unsigned hold) {
        for (int i = 0; i < racers; ++i) pids.push_back(racer(go[0], result[1], hold));
        EXPECT_EQ(write(go[1], std::string(racers, 'x').data(), racers), racers);
        std::vector<PRL_Status> out(racers);
        for (auto& s : out) EXPECT_EQ(read(result[0], &s, sizeof s), (ssize_t)sizeof s);
        return out;
    }
};

void kill_all(const std::vector<pid_t>& pids) {
    for (pid_t p : pids) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
}

TEST(Claims, OfProcessesRacingForOneCardOneWinsTheOthersFindItInUse) {
    ClaimWorld world("");
    Race race;
    std::vector<pid_t> pids;
    auto statuses = race.run(pids, 4, 30);
    int won = 0, in_use = 0;
    for (PRL_Status s : statuses) {
        won += s >= 0;
        in_use += s == PRL_ERR_CARD_IN_USE;
    }
    EXPECT_EQ(won, 1);
    EXPECT_EQ(in_use, 3);
    // The winner holds it against this process too, but not other cards.
    EXPECT_EQ(PRL_Register_Card(PRL_CARD_FULMAR, 0), PRL_ERR_CARD_IN_USE);
    PRL_Status other = PRL_Register_Card(PRL_CARD_FULMAR, 1);
    EXPECT_GE(other, 0);
    kill_all(pids);
    PRL_Release_Card(static_cast<uint16_t>(other));
}

TEST(Claims, AClaimEndsWithItsProcessHoweverItEnds) {
    ClaimWorld world("");
    Race race;
    std::vector<pid_t> pids;
    ASSERT_GE(race.run(pids, 1, 30)[0], 0);
    EXPECT_EQ(PRL_Register_Card(PRL_CARD_FULMAR, 0), PRL_ERR_CARD_IN_USE);
    kill_all(pids);  // kill -9: no release was called
    PRL_Status mine = PRL_Register_Card(PRL_CARD_FULMAR, 0);
    EXPECT_GE(mine, 0);
    // And a release gives it back at once.
    EXPECT_EQ(PRL_Release_Card(static_cast<uint16_t>(mine)), 0);
    std::vector<pid_t> more;
    EXPECT_GE(race.run(more, 1, 0)[0], 0);
    kill_all(more);
}

TEST(Claims, WithProcessClaimsEveryProcessMayRegisterTheCard) {
    ClaimWorld world("claims = \"process\"\n");
    Race race;
    std::vector<pid_t> pids;
    for (PRL_Status s : race.run(pids, 3, 30)) EXPECT_GE(s, 0);
    PRL_Status mine = PRL_Register_Card(PRL_CARD_FULMAR, 0);
    EXPECT_GE(mine, 0);
    // Within the process the card is still held once.
    EXPECT_EQ(PRL_Register_Card(PRL_CARD_FULMAR, 0), PRL_ERR_CARD_IN_USE);
    kill_all(pids);
}

}  // namespace
