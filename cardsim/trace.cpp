#include "cardsim/trace.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace cardsim {
namespace {

// The wall-clock moment the library was loaded: the start of the run.  Taken
// by whichever comes first, this file's load or a use from another file's
// load.
std::time_t loaded_at() {
    static const std::time_t t = std::time(nullptr);
    return t;
}
[[maybe_unused]] const std::time_t g_loaded = loaded_at();

// Writes all of `text`; one write as a rule, so that with O_APPEND a line
// lands whole and in order even when several processes share the file.
void write_all(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

struct TraceFile {
    int fd = -1;
    std::mutex lock;
    TraceFile() {
        const char* path = std::getenv("PRLIO_SIM_TRACE");
        if (!path || !*path) return;
        fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            report_unopened("PRLIO_SIM_TRACE", "call trace", path, errno);
            return;
        }
        write_all(fd, "# " + run_description() + "\n");
    }
};

TraceFile& file() {
    static TraceFile* f = new TraceFile;  // kept to the end of the process
    return *f;
}

}  // namespace

bool tracing() { return file().fd >= 0; }

void trace_line(const std::string& line) {
    TraceFile& f = file();
    if (f.fd < 0) return;
    std::string out = line + "\n";
    std::lock_guard<std::mutex> hold(f.lock);
    write_all(f.fd, out);
}

void trace_note(const std::string& text) {
    if (tracing()) trace_line("# " + text);
}

std::string run_description() {
    char when[40] = "";
    std::tm local{};
    const std::time_t loaded = loaded_at();
    if (localtime_r(&loaded, &local)) {
        char zone[8] = "";
        strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
        strftime(zone, sizeof zone, "%z", &local);  // +hhmm
        if (strlen(zone) == 5) {
            size_t n = strlen(when);
            snprintf(when + n, sizeof when - n, "%.3s:%.2s", zone, zone + 3);
        }
    }
    return std::string(program_invocation_short_name) + " (pid " + std::to_string(getpid()) +
           ") started " + when;
}

void report_unopened(const char* variable, const char* what, const char* path, int error) {
    fprintf(stderr, "prlio: cannot open the %s \"%s\" (%s): %s\n", what, path, variable,
            strerror(error));
}

}  // namespace cardsim
