#include "cardsim/recording.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "cardsim/convert.h"
#include "cardsim/expect.h"
#include "cardsim/sync.h"
#include "cardsim/trace.h"

namespace cardsim {
namespace {

using Clock = std::chrono::steady_clock;

// Lines are written out once this much is gathered,
constexpr size_t kFlushAt = 1 << 16;
// and at the latest this long after the oldest of them was recorded.
constexpr auto kHoldAtMost = std::chrono::seconds(1);

struct Recording {
    RunLog log;
    Mutex lock;                            // taken inside a card's lock, never the other way round
    std::string pending GUARDED_BY(lock);  // whole lines not yet written
    Clock::time_point oldest GUARDED_BY(lock);  // when the first of them was recorded
    CondVar have_lines;                         // pending was empty and is not
    bool flusher_started GUARDED_BY(lock) = false;
    bool flusher GUARDED_BY(lock) = false;  // the thread of flush_when_old runs

    Recording() {
        const char* path = std::getenv("PRLIO_SIM_RECORD");
        if (!path || !*path) return;
        if (!log.open("PRLIO_SIM_RECORD", "output recording", path,
                      "# " + run_description() + "\n" + kRecordingHeading + "\n"))
            return;
        atexit(flush_recording);
    }

    void write_pending() REQUIRES(lock) {
        log.append(pending);
        pending.clear();
    }

    // Writes out lines that have waited for the bound when no later code
    // comes to do it.  The thread sleeps while nothing is pending and is
    // left running to the end of the process (the object is never freed).
    void flush_when_old() {
        MutexLock hold(lock);
        for (;;) {
            while (pending.empty()) have_lines.wait(lock);
            const Clock::time_point due = oldest + kHoldAtMost;
            if (Clock::now() >= due) write_pending();
            else have_lines.wait_until(lock, due);
        }
    }
};

Recording& rec() {
    static Recording* r = new Recording;  // kept to the end of the process
    return *r;
}

// The file is opened when the library is loaded, so that it holds the run's
// heading even when nothing is played.
[[maybe_unused]] const bool g_opened = (rec(), true);

}  // namespace

bool recording() { return rec().log.is_open() || output_expectations(); }

void record_output(const Card& card, int channel, uint16_t code, Ticks at) {
    if (output_expectations()) {
        double volts = output_volts(code, card.ao_bipolar[channel], card.ao_ref[channel]);
        MutexLock hold(expectations_lock());
        if (ExpectationCheck* check = live_expectations())
            check->output(card.model->code, card.number, channel, code, volts,
                          ticks_to_seconds(at));
    }
    Recording& r = rec();
    if (!r.log.is_open()) return;
    char line[96];
    int n = snprintf(line, sizeof line, "%.9f %s %d %d %u\n", ticks_to_seconds(at),
                     card.model->name, card.number, channel, static_cast<unsigned>(code));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof line) return;
    MutexLock hold(r.lock);
    if (r.pending.empty()) {
        r.oldest = Clock::now();
        if (!r.flusher_started) {
            r.flusher_started = true;
            try {
                std::thread([&r] { r.flush_when_old(); }).detach();
                r.flusher = true;
            } catch (const std::system_error&) {
                // No thread to be had: the later codes look at the age.
            }
        }
        r.have_lines.notify_all();
    } else if (!r.flusher && Clock::now() - r.oldest >= kHoldAtMost) {
        r.write_pending();
        r.oldest = Clock::now();
    }
    r.pending.append(line, static_cast<size_t>(n));
    if (r.pending.size() >= kFlushAt) r.write_pending();
}

void flush_recording() {
    Recording& r = rec();
    if (!r.log.is_open()) return;
    MutexLock hold(r.lock);
    r.write_pending();
}

}  // namespace cardsim
