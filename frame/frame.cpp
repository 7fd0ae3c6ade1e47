#include "frame/frame.h"

#include <poll.h>
#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conio/conio.h"
#include "prlio/prlio.h"

// The programs' data files pass 2 GiB in a long run and their clock times go
// on past 2038 in the 32-bit build too (CMakeLists.txt sets the flags).
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "time_t must be 64 bits: build with _TIME_BITS=64");

const uint16_t CardType12[12] = {
    PRL_CARD_AVOCET, PRL_CARD_BITTERN, PRL_CARD_CURLEW,  PRL_CARD_DUNLIN,
    PRL_CARD_EGRET,  PRL_CARD_FULMAR,  PRL_CARD_GANNET,  PRL_CARD_HERON,
    PRL_CARD_IBIS,   PRL_CARD_JACANA,  PRL_CARD_KESTREL, PRL_CARD_LAPWING,
};
const uint16_t CardType8[8] = {
    PRL_CARD_AVOCET, PRL_CARD_BITTERN, PRL_CARD_CURLEW, PRL_CARD_DUNLIN,
    PRL_CARD_EGRET,  PRL_CARD_FULMAR,  PRL_CARD_GANNET, PRL_CARD_JACANA,
};

namespace {

const char kDashRule[] = "--------------------------------------------\n";

// The name of a model as the interface's list of models gives it.
const char* model_name(uint16_t code) {
#define FRAME_NAME_OF(model_code, name, ...) \
    if (code == (model_code)) return name;
    PRL_CARD_MODELS(FRAME_NAME_OF)
#undef FRAME_NAME_OF
    return "?";
}

// What earlier answers left behind (the line end after a number) must not
// end a pause: drops the stream's buffered input and the terminal's.
void drop_pending_input() {
    __fpurge(stdin);
    if (isatty(0)) tcflush(0, TCIFLUSH);
}

}  // namespace

// Throws away the rest of the current input line, the stream's buffered part
// included.
void discard_line() {
    int c;
    do {
        c = getchar();
    } while (c != '\n' && c != EOF);
}

// What is typed straight on after a number belongs to that answer (with
// " %d", "0x10" is read as 0 and stops at the x): the rest of its line is
// dropped, so that the next read does not take it for an answer of its own.
// A blank after the number ends the answer as usual.
void drop_rest_of_answer() {
    int c = getchar();
    if (c == EOF) return;
    if (isspace(c)) ungetc(c, stdin);
    else discard_line();
}

void clear_screen() { fputs("\33[H\33[J", stdout); }

void console_start() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    clear_screen();
}

int read_int(bool prefixes, std::optional<int> initial, const char* reprompt) {
    for (;;) {
        // Read wider than int, so that a number an int cannot hold is seen
        // as such (rather than wrapped into one), the same on every build.
        long long value = 0;
        errno = 0;
        int got = scanf(prefixes ? " %lli" : " %lld", &value);
        if (got == 1) {
            drop_rest_of_answer();
            if (errno != ERANGE && value >= INT_MIN && value <= INT_MAX)
                return static_cast<int>(value);
            // An answer outside the range of the value it is read into is
            // asked for again, as other answers out of range are.
            fputs(reprompt, stdout);
            fflush(stdout);
            continue;
        }
        if (got == EOF) {
            // No more input will ever come: a value that was never read is
            // not used, so the program ends as getch does at end of input.
            if (initial) return *initial;
            fputs("EOF error!", stderr);
            exit(4);
        }
        discard_line();
        if (initial) return *initial;
        fputs(reprompt, stdout);
        fflush(stdout);
    }
}

uint16_t select_card_type(int rows, std::optional<int> initial, const char* top,
                          const char* bottom) {
    const uint16_t* table = rows == 8 ? CardType8 : CardType12;
    const int size = rows == 8 ? 8 : 12;
    fputs(top ? top : kDashRule, stdout);
    std::string menu;
    for (int i = 0; i < size; ++i) menu += std::to_string(i) + ". " + model_name(table[i]) + "\n";
    fputs(menu.c_str(), stdout);
    fputs(bottom ? bottom : kDashRule, stdout);
    const char* prompt = "Please select a card type: ";
    fputs(prompt, stdout);
    fflush(stdout);
    for (;;) {
        int answer = read_int(false, initial, prompt);
        if (answer >= 0 && answer < size) return table[answer];
        fputs(prompt, stdout);
        fflush(stdout);
    }
}

uint16_t select_plover_model(PloverRule rule, std::optional<int> initial) {
    const char* prompt = "Card Type: (0) Kestrel or (1) Lapwing ? ";
    fputs(prompt, stdout);
    fflush(stdout);
    int answer = read_int(false, initial, prompt);
    if (rule == PloverRule::OneSelectsLapwing)
        return answer == 1 ? PRL_CARD_LAPWING : PRL_CARD_KESTREL;
    return answer == 0 ? PRL_CARD_KESTREL : PRL_CARD_LAPWING;
}

int input_card_number(bool prefixes, std::optional<int> initial) {
    const char* prompt = "Please input a card number: ";
    fputs(prompt, stdout);
    fflush(stdout);
    return read_int(prefixes, initial, prompt);
}

int16_t register_card_or_report(uint16_t type, int number, const char* failure_format) {
    int16_t result = PRL_Register_Card(type, static_cast<uint16_t>(number));
    if (result < 0) {
        printf(failure_format, static_cast<int>(result));
        fflush(stdout);
    }
    return result;
}

void release_card(uint16_t handle) { PRL_Release_Card(handle); }

void report_status(const char* format, PRL_Status status) {
    printf(format, static_cast<int>(status));
}

int call_failed(const char* format, PRL_Status status, int code, std::optional<uint16_t> card) {
    report_status(format, status);
    if (card) release_card(*card);
    return code;
}

int call_failed_reset(const char* format, PRL_Status status, int code, uint16_t card,
                      PRL_Status (*reset)(uint16_t)) {
    report_status(format, status);
    reset(card);
    release_card(card);
    return code;
}

void wait_for_enter() {
    fflush(stdout);
    drop_pending_input();
    discard_line();
}

void pause_before_exit(int kind) {
    static const char* const texts[] = {
        "",
        "\nPress ENTER to exit the program. ",
        "\nPress ENTER to exit the program.\n",
        "\nPress ENTER to exit the program. \n",
        "\nPress ENTER to exit the program. ",
        "\nPress any key to exit the program. ",
    };
    if (kind < 1 || kind > 5) return;
    if (kind <= 3) {
        // The input is emptied before the message shows, so that an ENTER
        // typed as soon as it is there counts.
        drop_pending_input();
        fputs(texts[kind], stdout);
        fflush(stdout);
        discard_line();
    } else {
        fputs(texts[kind], stdout);
        fflush(stdout);  // shown before the key even when output is line-buffered
        getch();
        fputs("\n", stdout);
    }
    fflush(stdout);
}

namespace {

// Takes one key if one has come; never waits, whatever minimum count and
// time the terminal has (a key read of another thread may have set its own).
bool key_pressed() {
    pollfd in{0, POLLIN, 0};
    if (poll(&in, 1, 0) != 1 || (in.revents & POLLIN) == 0) return false;
    unsigned char byte;
    return read(0, &byte, 1) == 1;
}

}  // namespace

WaitResult wait_or_key(const WaitPoll& poll_once, PRL_Status* failure,
                       std::chrono::milliseconds keys_after) {
    using clock = std::chrono::steady_clock;
    const clock::time_point watch_from = clock::now() + keys_after;
    bool watching = keys_after.count() <= 0;
    // Non-canonical with no minimum and no time; keys typed before the
    // watch begins are discarded.
    bool keyboard = watching && begin_raw_read(0, 0) == RawStart::Ok;
    WaitResult result = WaitResult::Done;
    for (;;) {
        bool done = false;
        PRL_Status status = poll_once(done);
        if (status != 0) {
            if (failure) *failure = status;
            result = WaitResult::Failed;
            break;
        }
        if (done) break;
        if (!watching && clock::now() >= watch_from) {
            watching = true;
            keyboard = begin_raw_read(0, 0) == RawStart::Ok;
        }
        // The check calls of the card library pace the loop; one look at
        // the keyboard that returns at once per poll adds next to nothing.
        if (keyboard && key_pressed()) {
            result = WaitResult::Key;
            break;
        }
    }
    if (keyboard) end_raw_read();
    return result;
}

std::chrono::milliseconds run_time_with_margin(uint64_t updates, uint32_t interval) {
    // 40000 ticks a millisecond; a run of the programs' counts keeps the
    // product far below the 64-bit limit.
    const uint64_t length_ms = updates * interval / 40000;
    return std::chrono::milliseconds(2 * length_ms + 1000);
}

void report_wait_abandoned(const char* what) {
    printf("\nWaiting for %s abandoned by a key press.\n", what);
    fflush(stdout);
}
