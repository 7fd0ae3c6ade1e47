#include "cardsim/trace.h"

#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace cardsim {
namespace {

struct TraceFile {
    int fd = -1;
    std::mutex lock;
    TraceFile() {
        const char* path = std::getenv("PRLIO_SIM_TRACE");
        if (path && *path) fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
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
    // One write per line: with O_APPEND the line lands whole and in order.
    const char* p = out.data();
    size_t left = out.size();
    while (left > 0) {
        ssize_t n = write(f.fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void trace_note(const std::string& text) {
    if (tracing()) trace_line("# " + text);
}

}  // namespace cardsim
