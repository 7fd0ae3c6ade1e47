// The frame's number reads, menus and registration step, fed through
// standard input; the exit pauses and the key read in a pseudo-terminal.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"
#include "sim_fixture.h"

namespace {

// Makes `text` the whole of standard input.
void feed(const std::string& text) {
    simtest::ScratchDir dir("frame_test");
    std::string path = dir.write("stdin.txt", text);
    ASSERT_FALSE(path.empty());
    ASSERT_NE(freopen(path.c_str(), "r", stdin), nullptr);
}

// What `fn` writes on standard output.
template <class Fn>
std::string output_of(Fn&& fn) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const char kMenu12[] =
    "--------------------------------------------\n"
    "0. Avocet\n1. Bittern\n2. Curlew\n3. Dunlin\n4. Egret\n5. Fulmar\n6. Gannet\n"
    "7. Heron\n8. Ibis\n9. Jacana\n10. Kestrel\n11. Lapwing\n"
    "--------------------------------------------\n"
    "Please select a card type: ";
const char kMenu8[] =
    "--------------------------------------------\n"
    "0. Avocet\n1. Bittern\n2. Curlew\n3. Dunlin\n4. Egret\n5. Fulmar\n6. Gannet\n"
    "7. Jacana\n"
    "--------------------------------------------\n"
    "Please select a card type: ";

}  // namespace

TEST(ReadInt, DecimalAndPrefixedForms) {
    struct Case {
        const char* typed;
        bool prefixes;
        int value;
    } cases[] = {
        {"42\n", false, 42},    {"-3\n", false, -3}, {"\n\n  7\n", false, 7}, {"010\n", false, 10},
        {"0x10\n", false, 0},   {"010\n", true, 8},  {"0x10\n", true, 16},    {"0X1f\n", true, 31},
        {"-0x10\n", true, -16}, {"9\n", true, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        feed(std::string(c.typed) + "5\n");
        EXPECT_EQ(read_int(c.prefixes, std::nullopt, "again: "), c.value);
        // The next read gets the next line: nothing of this answer is left.
        EXPECT_EQ(read_int(false, std::nullopt, "again: "), 5);
    }
}

TEST(ReadInt, WhatFollowsANumberOnItsLine) {
    // Typed straight on after the number, it is dropped with the line; after
    // a blank, it is the next answer.
    feed("5abc 9\n1 2\n");
    EXPECT_EQ(read_int(false, 0, "p"), 5);
    EXPECT_EQ(read_int(false, 0, "p"), 1);
    EXPECT_EQ(read_int(false, 0, "p"), 2);
}

TEST(ReadInt, AnswerThatIsNotANumber) {
    // With an initial value that value is the answer; without one the prompt
    // is written again.  Either way the rest of the line is gone.
    feed("none 4\n7\n");
    std::string out = output_of([] { EXPECT_EQ(read_int(false, 3, "again: "), 3); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(read_int(false, std::nullopt, "again: "), 7);

    feed("x\n-\n+\n8\n");
    int value = 0;
    out = output_of([&] { value = read_int(false, std::nullopt, "again: "); });
    EXPECT_EQ(value, 8);
    EXPECT_EQ(out, "again: again: again: ");
}

TEST(ReadInt, NumbersBeyondAnIntAreAskedAgain) {
    // Neither wrapped nor cut to the limit, also where an initial value
    // stands for answers that are not numbers; the limits themselves fit.
    feed(
        "4294967301\n-2147483649\n0x80000000\n99999999999999999999\n2147483647\n"
        "-2147483648\n");
    int value = 0;
    std::string out = output_of([&] { value = read_int(true, 1, "again: "); });
    EXPECT_EQ(value, 2147483647);
    EXPECT_EQ(out, "again: again: again: again: ");
    EXPECT_EQ(read_int(false, std::nullopt, "again: "), -2147483647 - 1);
}

TEST(ReadInt, EndOfInput) {
    feed("");
    EXPECT_EQ(read_int(false, 1, "p"), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            feed("   \n");
            read_int(true, std::nullopt, "p");
        },
        testing::ExitedWithCode(4), "^EOF error!$");
}

TEST(CardTypeMenu, EveryRowOfBothMenus) {
    const uint16_t codes12[12] = {4, 6, 1, 12, 5, 2, 3, 9, 10, 11, 7, 8};
    const uint16_t codes8[8] = {4, 6, 1, 12, 5, 2, 3, 11};
    std::string answers;
    for (int i = 0; i < 12; ++i) answers += std::to_string(i) + "\n";
    feed(answers + answers);
    std::vector<uint16_t> got12, got8;
    std::string out = output_of([&] {
        for (int i = 0; i < 12; ++i) got12.push_back(select_card_type(12));
    });
    EXPECT_EQ(out.substr(0, sizeof kMenu12 - 1), kMenu12);
    EXPECT_EQ(count(out, kMenu12), 12);
    out = output_of([&] {
        for (int i = 0; i < 8; ++i) got8.push_back(select_card_type(8));
    });
    EXPECT_EQ(count(out, kMenu8), 8);
    EXPECT_EQ(got12, std::vector<uint16_t>(codes12, codes12 + 12));
    EXPECT_EQ(got8, std::vector<uint16_t>(codes8, codes8 + 8));
    EXPECT_EQ(got12[7], PRL_CARD_HERON);
    EXPECT_EQ(got8[7], PRL_CARD_JACANA);
}

TEST(CardTypeMenu, AnswersOutsideTheTableAreAskedAgain) {
    struct Case {
        int rows;
        const char* typed;
        std::optional<int> initial;
        uint16_t code;
        int prompts;
    } cases[] = {
        {12, "12\n-1\n7\n", std::nullopt, PRL_CARD_HERON, 3},
        {8, "8\n7\n", std::nullopt, PRL_CARD_JACANA, 2},
        {8, "11\n0\n", 1, PRL_CARD_AVOCET, 2},
        {12, "Gannet\n", 1, PRL_CARD_BITTERN, 1},  // not a number: the initial 1
        {12, "Gannet\n6\n", std::nullopt, PRL_CARD_GANNET, 2},
        {8, "99999999999\n3\n", std::nullopt, PRL_CARD_DUNLIN, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        feed(c.typed);
        uint16_t code = 0;
        std::string out = output_of([&] { code = select_card_type(c.rows, c.initial); });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(count(out, "Please select a card type: "), c.prompts);
        EXPECT_EQ(count(out, "0. Avocet"), 1);  // the menu itself is shown once
    }
}

TEST(CardTypeMenu, OwnRulesInPlaceOfTheDashes) {
    feed("5\n");
    std::string out = output_of([] { select_card_type(12, std::nullopt, " **\n", " **\n\n"); });
    EXPECT_EQ(out,
              " **\n0. Avocet\n1. Bittern\n2. Curlew\n3. Dunlin\n4. Egret\n5. Fulmar\n"
              "6. Gannet\n7. Heron\n8. Ibis\n9. Jacana\n10. Kestrel\n11. Lapwing\n"
              " **\n\nPlease select a card type: ");
}

TEST(PloverPrompt, BothRules) {
    struct Case {
        const char* typed;
        uint16_t one_selects_lapwing;
        uint16_t zero_selects_kestrel;
    } cases[] = {
        {"0\n", 7, 7}, {"1\n", 8, 8}, {"2\n", 7, 8}, {"-1\n", 7, 8}, {"K\n", 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        feed(std::string(c.typed) + c.typed);
        std::string out = output_of([&] {
            EXPECT_EQ(select_plover_model(PloverRule::OneSelectsLapwing, 0), c.one_selects_lapwing);
            EXPECT_EQ(select_plover_model(PloverRule::ZeroSelectsKestrel, 0),
                      c.zero_selects_kestrel);
        });
        EXPECT_EQ(out,
                  "Card Type: (0) Kestrel or (1) Lapwing ? "
                  "Card Type: (0) Kestrel or (1) Lapwing ? ");
    }
}

TEST(CardNumber, PromptAndForms) {
    feed("0x10\n0x10\nthree\n3\n");
    std::string out = output_of([] {
        EXPECT_EQ(input_card_number(true), 16);
        EXPECT_EQ(input_card_number(false), 0);
        EXPECT_EQ(input_card_number(false), 3);
    });
    EXPECT_EQ(out,
              "Please input a card number: Please input a card number: "
              "Please input a card number: Please input a card number: ");
}

TEST(Registration, FailurePrintedWithTheProgramsFormat) {
    std::string out = output_of([] {
        EXPECT_EQ(register_card_or_report(PRL_CARD_FULMAR, 4, "Register_Card error=%d"),
                  PRL_ERR_NO_CARD);
        EXPECT_EQ(register_card_or_report(13, 0, "PRL_Register_Card Error = %d\n"),
                  PRL_ERR_NO_CARD);
    });
    EXPECT_EQ(out, "Register_Card error=-3PRL_Register_Card Error = -3\n");

    // The number goes to the card as its low 16 bits; success prints nothing.
    int16_t handle = 0;
    out = output_of([&] { handle = register_card_or_report(PRL_CARD_GANNET, 0x10002, "%d"); });
    EXPECT_EQ(out, "");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(register_card_or_report(PRL_CARD_GANNET, 2, ""), PRL_ERR_CARD_IN_USE);
    release_card(static_cast<uint16_t>(handle));
    EXPECT_EQ(PRL_Release_Card(static_cast<uint16_t>(handle)), PRL_ERR_INVALID_CARD);
}

namespace {

// A child process whose terminal is a new pseudo-terminal, driven from the
// master side: what it writes is read, keys are typed to it.
class Terminal {
    using clock = std::chrono::steady_clock;

    static clock::time_point after(double seconds) {
        return clock::now() +
               std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    }

public:
    explicit Terminal(const std::function<int()>& body) {
        fflush(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            __fpurge(stdin);
            clearerr(stdin);
            setvbuf(stdout, nullptr, _IONBF, 0);
            _exit(body());
        }
    }
    ~Terminal() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    // Reads until `text` has been written; false if it does not come.
    bool expect(const std::string& text, double seconds = 10) {
        auto deadline = after(seconds);
        while (seen_.find(text) == std::string::npos) {
            if (!read_some(deadline)) return false;
        }
        return true;
    }

    void type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The exit status once the child has ended, or -1 if it still runs
    // after `seconds`.
    int exit_status(double seconds) {
        auto deadline = after(seconds);
        for (;;) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                // What the child wrote last is still to be read.
                while (read_some(after(0.05))) {}
                return status_;
            }
            if (clock::now() >= deadline) return -1;
            read_some(std::min(deadline, after(0.02)));
        }
    }

    // Waits until a key read has put the terminal into raw mode, so that a
    // key typed now is not dropped by its start.
    bool wait_raw(double seconds = 10) {
        auto deadline = after(seconds);
        struct termios now;
        while (tcgetattr(master_, &now) == 0 && (now.c_lflag & ICANON)) {
            if (clock::now() >= deadline) return false;
            usleep(5000);
        }
        return true;
    }

    const std::string& seen() const { return seen_; }

    // Whether the terminal has line editing, echo and signals on.
    bool normal_modes() const {
        struct termios now;
        const tcflag_t normal = ICANON | ECHO | ISIG;
        return tcgetattr(master_, &now) == 0 && (now.c_lflag & normal) == normal;
    }

    void signal(int sig) { kill(pid_, sig); }

private:
    bool read_some(clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) return false;
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[512];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) {
            usleep(10000);  // the child has closed its side
            return false;
        }
        seen_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = -1;
    std::string seen_;
};

// A child that answers one number prompt, then pauses before its exit.
int answer_then_pause(int kind) {
    int number = 0;
    printf("Number? ");
    if (scanf(" %d", &number) != 1) return 10;
    pause_before_exit(kind);
    return 0;
}

}  // namespace

TEST(ExitPause, EnterPausesWaitForAnEnterTypedAfterTheMessage) {
    const char* texts[] = {"", "\r\nPress ENTER to exit the program. ",
                           "\r\nPress ENTER to exit the program.\r\n",
                           "\r\nPress ENTER to exit the program. \r\n"};
    for (int kind = 1; kind <= 3; ++kind) {
        SCOPED_TRACE(kind);
        Terminal t([kind] { return answer_then_pause(kind); });
        ASSERT_TRUE(t.expect("Number? "));
        t.type("12\r");
        ASSERT_TRUE(t.expect(std::string("12\r\n") + texts[kind]));
        // The line end after the number does not end the pause, nor do keys
        // without an ENTER.
        t.type("ab");
        EXPECT_EQ(t.exit_status(0.3), -1);
        t.type("\r");
        EXPECT_EQ(t.exit_status(10), 0);
    }
}

TEST(ExitPause, AnyKeyPausesReadOneKey) {
    const char* texts[] = {"\r\nPress ENTER to exit the program. ",
                           "\r\nPress any key to exit the program. "};
    for (int kind = 4; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        Terminal t([kind] { return answer_then_pause(kind); });
        ASSERT_TRUE(t.expect("Number? "));
        t.type("3\r");
        ASSERT_TRUE(t.expect(texts[kind - 4]));
        ASSERT_TRUE(t.wait_raw());
        t.type("%");
        EXPECT_EQ(t.exit_status(10), 0);
        std::string tail = std::string(texts[kind - 4]) + "\r\n";
        EXPECT_EQ(t.seen().substr(t.seen().size() - tail.size()), tail);
        EXPECT_EQ(t.seen().find("%"), std::string::npos);  // never echoed
    }
}

TEST(Getch, ReturnsTheKeyAndPutsTheTerminalBack) {
    // The child reports the key and whether line mode, echo and signals are
    // on again; Ctrl-C is read as a byte and interrupts nothing.
    Terminal t([] {
        printf("ready\n");
        int key = getch();
        struct termios now;
        tcgetattr(0, &now);
        tcflag_t normal = ICANON | ECHO | ISIG;
        printf("key %d restored %d\n", key, (now.c_lflag & normal) == normal ? 1 : 0);
        return 0;
    });
    ASSERT_TRUE(t.expect("ready"));
    ASSERT_TRUE(t.wait_raw());
    t.type("\x03");
    EXPECT_EQ(t.exit_status(10), 0);
    EXPECT_NE(t.seen().find("key 3 restored 1"), std::string::npos) << t.seen();
}

TEST(Getch, OverlappingReadsOfTwoThreadsPutTheNormalSettingsBack) {
    // A second thread waits for a key while main already does: whichever
    // read ends last, the terminal ends in its normal settings, not in the
    // raw ones the second read found.
    Terminal t([] {
        std::thread other([] { getch(); });
        usleep(100000);  // the other read has begun
        printf("ready\n");
        getch();
        other.join();
        struct termios now;
        tcgetattr(0, &now);
        tcflag_t normal = ICANON | ECHO | ISIG;
        printf("restored %d\n", (now.c_lflag & normal) == normal ? 1 : 0);
        return 0;
    });
    ASSERT_TRUE(t.expect("ready"));
    ASSERT_TRUE(t.wait_raw());
    usleep(100000);  // main's read has begun as well
    t.type("a");
    usleep(100000);
    t.type("b");
    EXPECT_EQ(t.exit_status(10), 0);
    EXPECT_NE(t.seen().find("restored 1"), std::string::npos) << t.seen();
    EXPECT_TRUE(t.normal_modes());
}

TEST(Getch, ASignalDuringAReadPutsTheTerminalBackAndEndsTheProgram) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        Terminal t([sig] {
            // As at an interactive shell (a background job may have
            // inherited SIGINT ignored, which the read must leave so).
            signal(sig, SIG_DFL);
            printf("ready\n");
            getch();
            printf("not ended\n");
            return 0;
        });
        ASSERT_TRUE(t.expect("ready"));
        ASSERT_TRUE(t.wait_raw());
        t.signal(sig);
        EXPECT_EQ(t.exit_status(10), 128 + sig);
        EXPECT_TRUE(t.normal_modes());
        EXPECT_EQ(t.seen().find("not ended"), std::string::npos);
    }
}

TEST(GuardedWait, EndsWhenDoneOrAtTheFirstFailingQuery) {
    // Standard input is not a terminal here: only the polls end the wait.
    feed("");
    int polls = 0;
    PRL_Status failure = 0;
    EXPECT_EQ(wait_or_key(
                  [&](bool& done) {
                      done = ++polls == 3;
                      return PRL_Status{0};
                  },
                  &failure),
              WaitResult::Done);
    EXPECT_EQ(polls, 3);
    polls = 0;
    EXPECT_EQ(wait_or_key(
                  [&](bool& done) {
                      done = false;
                      return static_cast<PRL_Status>(++polls == 2 ? -12 : 0);
                  },
                  &failure),
              WaitResult::Failed);
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(failure, -12);
}

TEST(GuardedWait, KeysAreNotTakenUntilTheRunCouldHaveEnded) {
    // A key typed while the run can still end by itself does not end the
    // wait (the terminal keeps its normal settings then, and the key is
    // discarded when the watch begins); one typed after that does.
    Terminal t([] {
        using clock = std::chrono::steady_clock;
        const auto begun = clock::now();
        printf("waiting\n");
        WaitResult r = wait_or_key(
            [](bool& done) {
                done = false;
                usleep(1000);
                return PRL_Status{0};
            },
            nullptr, std::chrono::milliseconds(600));
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - begun);
        printf("result %d after %lld ms\n", static_cast<int>(r),
               static_cast<long long>(waited.count()));
        return 0;
    });
    ASSERT_TRUE(t.expect("waiting"));
    t.type("a");
    ASSERT_TRUE(t.wait_raw());
    t.type("b");
    ASSERT_EQ(t.exit_status(10), 0);
    const std::string& seen = t.seen();
    const size_t at = seen.find("result ");
    ASSERT_NE(at, std::string::npos) << seen;
    int result = -1;
    long long ms = 0;
    ASSERT_EQ(sscanf(seen.c_str() + at, "result %d after %lld ms", &result, &ms), 2);
    EXPECT_EQ(result, static_cast<int>(WaitResult::Key));
    EXPECT_GE(ms, 600);
    EXPECT_TRUE(t.normal_modes());
}

TEST(GuardedWait, RunTimeWithMargin) {
    struct Case {
        uint64_t updates;
        uint32_t interval;
        long long ms;
    };
    const Case cases[] = {
        {0, 400, 1000},                    // nothing to play: the second alone
        {10 * 8192, 400, 2 * 819 + 1000},  // 8192 codes ten times at 100 kHz
        {10 * 2048, 400, 2 * 204 + 1000},  // 2048 updates a channel
        {1000, 40000, 2 * 1000 + 1000},    // 1000 updates at 1 kHz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.updates);
        EXPECT_EQ(run_time_with_margin(c.updates, c.interval).count(), c.ms);
    }
}
