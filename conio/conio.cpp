// Raw one-key reads on standard input.
//
// Each read switches the terminal out of canonical mode (and off echo and
// signal generation) for the duration of that one read and puts the saved
// attributes back before it returns.  Every attribute change uses the
// set-after-flush request: pending output is written first and input typed
// but not yet read is discarded, so only a key that arrives during the read
// counts.
#include "conio/conio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

struct termios getch_save;
struct termios kbhit_save;

// Local-mode bits cleared during a read: canonical input, echo, signals.
constexpr tcflag_t kRawOff = ICANON | ECHO | ISIG;

// Switches standard input to raw mode with the given minimum count and time,
// saving the attributes in `save`.
void enter_raw(struct termios& save, cc_t vmin, cc_t vtime) {
    // What the program has written so far is on the screen before the key
    // is awaited, also where standard output keeps its line buffering.
    fflush(stdout);
    struct termios work;
    if (tcgetattr(0, &work) == -1) {
        perror("ioctl");
        exit(1);
    }
    save = work;
    work.c_lflag &= ~kRawOff;
    work.c_cc[VMIN] = vmin;
    work.c_cc[VTIME] = vtime;
    if (tcsetattr(0, TCSAFLUSH, &work) == -1) {
        int reason = errno;
        restore(&save);
        errno = reason;
        perror("ioctl");
        exit(2);
    }
}

}  // namespace

void restore(const struct termios* saved) {
    if (tcsetattr(0, TCSAFLUSH, saved) == -1) {
        perror("ioctl");
        exit(5);
    }
}

int getch() {
    enter_raw(getch_save, 1, 0);
    unsigned char byte = 0;
    ssize_t got = read(0, &byte, 1);
    int reason = errno;  // the read's reason, not the restore's
    restore(&getch_save);
    errno = reason;
    if (got == -1) {
        perror("read");
        exit(3);
    }
    if (got == 0) {
        fputs("EOF error!", stderr);
        exit(4);
    }
    return byte;
}

int kb_hit() {
    enter_raw(kbhit_save, 0, 1);
    unsigned char byte = 0;
    ssize_t got = read(0, &byte, 1);
    int reason = errno;  // the read's reason, not the restore's
    restore(&kbhit_save);
    errno = reason;
    if (got == -1) {
        perror("read");
        exit(3);
    }
    return got == 1 ? 1 : 0;
}
