// Raw one-key reads on standard input.
//
// A read switches the terminal out of canonical mode (and off echo and
// signal generation) for the duration of that one read.  Every attribute
// change uses the set-after-flush request: pending output is written first
// and input typed but not yet read is discarded, so only a key that arrives
// during the read counts.
//
// Reads may overlap: a callback or a second thread may wait for a key while
// main already does.  The terminal's normal settings are therefore taken
// once, when the first of the overlapping reads begins, and written back
// when the last of them ends; a read that begins while another runs sets its
// own minimum count and time but saves nothing, and one that ends while
// another runs leaves the terminal to it.
//
// While any read runs, the saved normal settings are also written back when
// the program ends through exit or is ended by SIGINT, SIGTERM or SIGHUP; the
// signal then ends the program as it would have without this module.
//
// Job control works during a read as well: on SIGTSTP the normal settings
// are written back and the program stops as it would have without this
// module; on SIGCONT (after `fg`, or any continue of a stopped program) the
// raw mode of the running read is set again where the terminal has its
// normal line settings, so that the read still takes one key without echo
// and without ENTER.  A program continued in the background leaves the
// terminal alone: the shell has it, and the read stops the program again
// until it is brought back to the foreground.
#include "conio/conio.h"

#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Local-mode bits cleared during a read: canonical input, echo, signals.
constexpr tcflag_t kRawOff = ICANON | ECHO | ISIG;

// The settings the terminal had before the first of the running reads.  It
// is written only while no read runs and `normal_saved` is false, so the
// signal handler, which looks at it only while `normal_saved` is true,
// never sees it half written.
struct termios normal;
std::atomic<bool> normal_saved{false};

// Guards the count of running reads and every change of the terminal that
// depends on it.
std::mutex raw_lock;
int raw_reads = 0;

// The raw settings of the running reads, for the continue handler: the one
// `raw_slot` names is complete (a new one is written into the other, then
// named), and `raw_active` says whether a read has the terminal in raw mode.
struct termios raw_settings[2];
std::atomic<int> raw_slot{0};
std::atomic<bool> raw_active{false};

// The signals after which the terminal is put back.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Writes the normal settings back if a read has the terminal in raw mode.
// Only async-signal-safe calls: it runs in the signal handler and at exit.
void put_back_normal() {
    if (normal_saved.load()) tcsetattr(0, TCSANOW, &normal);
}

// Whether this program is in the terminal's foreground, where it may change
// the terminal's settings (async-signal-safe).
bool in_foreground() { return tcgetpgrp(0) == getpgrp(); }

// A read that is running gets its raw mode back where the terminal has its
// normal line settings again (as the stop handler or the shell left them);
// settings that someone chose for it meanwhile are left alone.  Only
// async-signal-safe calls.
void set_raw_again() {
    if (!raw_active.load() || !in_foreground()) return;
    struct termios now;
    if (tcgetattr(0, &now) != 0) return;
    if ((now.c_lflag & kRawOff) != (normal.c_lflag & kRawOff)) return;
    tcsetattr(0, TCSANOW, &raw_settings[raw_slot.load()]);
}

// Ctrl-Z or another stop request: the shell gets the terminal with its
// normal settings, and the program stops as the default action stops it,
// here in the handler, with the signal raised again under that action.
// Once continued (or where the system discards the stop, as for a program
// that no shell controls) the handler is put back and the read's raw mode
// set again.
void on_stop(int sig) {
    int reason = errno;
    if (in_foreground()) put_back_normal();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction mine {};
    sigaction(sig, &dfl, &mine);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    sigaction(sig, &mine, nullptr);
    set_raw_again();
    errno = reason;
}

// Continued after a stop that did not pass through on_stop (SIGSTOP): the
// read goes on (the handlers restart it), and takes one key as before.
void on_continue(int) {
    int reason = errno;
    set_raw_again();
    errno = reason;
}

void on_signal(int sig) {
    int reason = errno;
    put_back_normal();
    // The default action then ends the program, as if this handler had
    // never been installed.  The signal stays blocked until the handler
    // returns, and is delivered then.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    errno = reason;
}

void at_exit() { put_back_normal(); }

// Installed once, before the first read changes the terminal.  A signal the
// program ignores (as under nohup) stays ignored.
void install_guards() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : kSignals) {
            struct sigaction old {};
            if (sigaction(sig, nullptr, &old) != 0) continue;
            if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
            struct sigaction act {};
            act.sa_handler = on_signal;
            sigemptyset(&act.sa_mask);
            sigaction(sig, &act, nullptr);
        }
        // Stop and continue, where the program has left them to their
        // default actions (a shell without job control may ignore SIGTSTP).
        struct sigaction old {};
        if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
            !(old.sa_flags & SA_SIGINFO)) {
            // Restarted, so that a key read that a stop interrupts goes on.
            struct sigaction act {};
            act.sa_flags = SA_RESTART;
            sigemptyset(&act.sa_mask);
            if (sigaction(SIGCONT, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
                !(old.sa_flags & SA_SIGINFO)) {
                act.sa_handler = on_continue;
                sigaction(SIGCONT, &act, nullptr);
            }
            act.sa_handler = on_stop;
            sigaction(SIGTSTP, &act, nullptr);
        }
        atexit(at_exit);
    });
}

// Makes `work` the raw settings that the continue handler sets again.
void publish_raw(const struct termios& work) {
    const int next = 1 - raw_slot.load();
    raw_settings[next] = work;
    raw_slot.store(next);
}

}  // namespace

RawStart begin_raw_read(cc_t vmin, cc_t vtime) {
    // What the program has written so far is on the screen before the key
    // is awaited, also where standard output keeps its line buffering.
    fflush(stdout);
    install_guards();
    std::lock_guard<std::mutex> hold(raw_lock);
    struct termios work;
    if (raw_reads == 0) {
        if (tcgetattr(0, &work) == -1) return RawStart::NotATerminal;
        normal = work;
        normal_saved.store(true);
    } else {
        work = normal;
    }
    work.c_lflag &= ~kRawOff;
    work.c_cc[VMIN] = vmin;
    work.c_cc[VTIME] = vtime;
    struct termios before = raw_settings[raw_slot.load()];
    publish_raw(work);
    if (tcsetattr(0, TCSAFLUSH, &work) == -1) {
        if (raw_reads == 0) {
            int reason = errno;
            restore(&normal);
            normal_saved.store(false);
            errno = reason;
        } else {
            publish_raw(before);  // the running reads keep theirs
        }
        return RawStart::SetFailed;
    }
    ++raw_reads;
    raw_active.store(true);
    return RawStart::Ok;
}

void end_raw_read() {
    std::lock_guard<std::mutex> hold(raw_lock);
    if (raw_reads == 0) return;
    if (--raw_reads > 0) return;
    // No continue may set raw mode again once the normal settings are back.
    raw_active.store(false);
    restore(&normal);
    normal_saved.store(false);
}

void restore(const struct termios* saved) {
    if (tcsetattr(0, TCSAFLUSH, saved) == -1) {
        perror("ioctl");
        exit(5);
    }
}

namespace {

// Begins a key read of getch or kb_hit; a terminal that cannot be used ends
// the program.
void enter_raw(cc_t vmin, cc_t vtime) {
    switch (begin_raw_read(vmin, vtime)) {
        case RawStart::Ok: return;
        case RawStart::NotATerminal: perror("ioctl"); exit(1);
        case RawStart::SetFailed: perror("ioctl"); exit(2);
    }
}

}  // namespace

int getch() {
    enter_raw(1, 0);
    unsigned char byte = 0;
    ssize_t got = read(0, &byte, 1);
    int reason = errno;  // the read's reason, not the restore's
    end_raw_read();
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
    enter_raw(0, 1);
    unsigned char byte = 0;
    ssize_t got = read(0, &byte, 1);
    int reason = errno;  // the read's reason, not the restore's
    end_raw_read();
    errno = reason;
    if (got == -1) {
        perror("read");
        exit(3);
    }
    return got == 1 ? 1 : 0;
}
