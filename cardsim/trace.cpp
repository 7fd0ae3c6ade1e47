#include "cardsim/trace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "cardsim/sync.h"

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

struct TraceFile {
    RunLog log;
    Mutex lock;  // taken inside a card's lock, never the other way round
    TraceFile() {
        const char* path = std::getenv("PRLIO_SIM_TRACE");
        if (!path || !*path) return;
        log.open("PRLIO_SIM_TRACE", "call trace", path, "# " + run_description() + "\n");
    }
};

TraceFile& file() {
    static TraceFile* f = new TraceFile;  // kept to the end of the process
    return *f;
}

// Writes `size` bytes of `data` with as few writes as the system allows;
// the bytes written, with `error` set when fewer than all.
size_t write_all(int fd, const char* data, size_t size, int& error) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

// Holds an advisory lock on the whole file for the scope.  Where the file
// system has no such locks the writes go on without (O_APPEND alone keeps
// each write whole).
class FileLock {
public:
    explicit FileLock(int fd) : fd_(fd) {
        int r;
        do r = flock(fd_, LOCK_EX);
        while (r < 0 && errno == EINTR);
        held_ = r == 0;
    }
    ~FileLock() {
        if (held_) flock(fd_, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
    bool held_;
};

}  // namespace

bool RunLog::open(const char* variable, const char* what, const char* path, std::string heading) {
    variable_ = variable;
    what_ = what;
    path_ = path;
    heading_ = std::move(heading);
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        report_unopened(variable, what, path, errno);
        return false;
    }
    struct stat st {};
    regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (regular_) {
        // Opened for reading too where the file allows it, to see whether it
        // ends inside a line.
        int rw = ::open(path, O_RDWR | O_APPEND | O_CLOEXEC);
        struct stat again {};
        if (rw >= 0 && fstat(rw, &again) == 0 && again.st_dev == st.st_dev &&
            again.st_ino == st.st_ino) {
            close(fd_);
            fd_ = rw;
        } else if (rw >= 0) {
            close(rw);
        }
    }
    append(nullptr, 0);  // the heading, at once
    return true;
}

void RunLog::append(const char* lines, size_t size) {
    if (fd_ < 0 || failed_) return;
    FileLock hold(fd_);
    off_t at = 0;
    bool others = false;  // another process wrote since our last write
    char last = '\n';
    if (regular_) {
        struct stat st {};
        if (fstat(fd_, &st) == 0) {
            at = st.st_size;
            others = at != end_;
            if (at > 0 && (others || !started_) && pread(fd_, &last, 1, at - 1) != 1) last = '\n';
        }
    }
    std::string out;
    if (last != '\n') out += '\n';  // a line cut short by another run stays apart
    if (!started_ || others) out += heading_;
    const size_t prefix = out.size();
    const char* data = lines;
    if (!out.empty()) {
        out.append(lines, size);
        data = out.data();
        size = out.size();
    }
    if (size == 0) return;
    int error = 0;
    size_t done = write_all(fd_, data, size, error);
    if (done == size) {
        started_ = true;
        end_ = at + static_cast<off_t>(size);
        return;
    }
    // Only whole lines stay: the written part is taken back to its last line
    // end, and to nothing when that leaves the heading without a line of
    // the run after it.
    if (done > 0 && regular_) {
        size_t keep = std::string_view(data, done).rfind('\n');
        keep = keep == std::string_view::npos || keep + 1 <= prefix ? 0 : keep + 1;
        if (keep < done) {
            int r;
            do r = ftruncate(fd_, at + static_cast<off_t>(keep));
            while (r < 0 && errno == EINTR);
        }
    }
    failed_ = true;
    report_loss(error);
}

void RunLog::report_loss(int error) {
    fprintf(stderr, "prlio: cannot write the %s \"%s\" (%s): %s; it ends at its last whole line\n",
            what_.c_str(), path_.c_str(), variable_.c_str(), strerror(error));
}

bool tracing() { return file().log.is_open(); }

void trace_line(const std::string& line) {
    TraceFile& f = file();
    if (!f.log.is_open()) return;
    std::string out = line + "\n";
    MutexLock hold(f.lock);
    f.log.append(out);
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
