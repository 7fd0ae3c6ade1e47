#include "cardsim/recording.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "cardsim/trace.h"

namespace cardsim {
namespace {

constexpr size_t kFlushAt = 1 << 16;

struct Recording {
    int fd = -1;
    std::string pending;  // whole lines not yet written
    std::mutex lock;
    Recording() {
        const char* path = std::getenv("PRLIO_SIM_RECORD");
        if (!path || !*path) return;
        fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            report_unopened("PRLIO_SIM_RECORD", "output recording", path, errno);
            return;
        }
        pending = "# " + run_description() + "\n" + kRecordingHeading + "\n";
        write_pending();
        atexit(flush_recording);
    }
    // Writes out the pending lines.  Only whole lines are written, each batch
    // with one write where the system allows, so that runs of several
    // processes appended to one file interleave by lines, never inside one.
    void write_pending() {
        const char* p = pending.data();
        size_t left = pending.size();
        while (left > 0) {
            ssize_t n = write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // a full disk loses the rest; the program goes on
            p += n;
            left -= static_cast<size_t>(n);
        }
        pending.clear();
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

bool recording() { return rec().fd >= 0; }

void record_output(const Card& card, int channel, uint16_t code, Ticks at) {
    Recording& r = rec();
    if (r.fd < 0) return;
    char line[96];
    int n = snprintf(line, sizeof line, "%.9f %s %d %d %u\n", ticks_to_seconds(at),
                     card.model->name, card.number, channel, static_cast<unsigned>(code));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof line) return;
    std::lock_guard<std::mutex> hold(r.lock);
    r.pending.append(line, static_cast<size_t>(n));
    if (r.pending.size() >= kFlushAt) r.write_pending();
}

void flush_recording() {
    Recording& r = rec();
    if (r.fd < 0) return;
    std::lock_guard<std::mutex> hold(r.lock);
    r.write_pending();
}

}  // namespace cardsim
