// The call trace: when PRLIO_SIM_TRACE names a file, one line per library
// call, in call order, written and flushed before the call returns:
//
//   PRL_AI_CH_Config(0, 65535, 1) = 0 @0.002000000
//   PRL_AI_CH_Config(0, 16, 1) = -6 PRL_ERR_INVALID_CHANNEL @0.002000000
//   PRL_AI_AsyncCheck(0, *, *) = 0 @0.164000000 wrote 1, 1024
//
// Integers in decimal as the parameter's type holds them, floating-point
// numbers with %g, texts in double quotes, pointers as * or NULL.  After the
// status: "@" and the simulated time at which the call returned, in seconds
// with 9 decimals (as the output recording gives its times), or for a check
// call that found nothing new and napped, the moment it looked, which its
// answer is of (answer_as_of).  Then, for a call that succeeded and wrote
// values through its out-parameters, "wrote" and those values in parameter
// order.  A scalar is its value; an array the call fills (marked OutArray at
// the call) is its values in brackets when it has at most kShownArray of
// them, and is left out otherwise; buffers (void pointers, or marked
// OutBuffer), records and callbacks are never shown, nor a null
// out-parameter.  Readers that know only the older form find the arguments
// where they were and take what follows the status as optional.  Lines
// about the library's own activity begin with "# ".
//
// The file is opened for appending at the first call, and each run begins
// its part with one line that tells it from the others appended there:
//
//   # ai-single-read (pid 4242) started 2026-12-18T18:40:12+00:00
//
// The file is a RunLog (below): runs of several processes tracing to one
// file at once stay apart, and a full disk leaves whole lines.  A file that
// cannot be opened is reported once on standard error, with its name and the
// system's reason; the program goes on untraced.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <type_traits>

#include "cardsim/clock.h"
#include "cardsim/names.h"
#include "cardsim/sync.h"
#include "cardsim/widths.h"

namespace cardsim {

// A file to which the runs of one or more processes append whole lines: the
// call trace and the output recording.
//
// Each run's part begins with its heading (the run line, "# <program> (pid
// N) started <time>", and for the recording the column heading).  Several
// processes may append to one file at once; every write is whole lines, made
// with O_APPEND under an advisory lock (flock) on the file, and when another
// process has written since this run's last write, the heading is written
// again, in the same write, before this run's next lines.  A reader assigns
// each line to the latest run line above it; run lines of the same text
// belong to one run.  A file that another run left ending inside a line gets
// a line end first (where the file can be read as well as written), so that
// the heading never joins that line.
//
// A write that the file cannot take whole (a full disk, an I/O error) is
// taken back to the last whole line, told once on standard error with the
// file's name and the system's reason, and nothing more is written to the
// file by this run: it ends with the last lines that were written whole.
//
// Not safe for use by several threads at once: the owner keeps a lock.
class RunLog {
public:
    // Opens `path` for appending (made when it is not there) and writes the
    // heading.  `variable` and `what` name the file in messages
    // ("PRLIO_SIM_TRACE", "call trace").  False, after one line on standard
    // error, when the file cannot be opened.
    bool open(const char* variable, const char* what, const char* path, std::string heading);

    bool is_open() const { return fd_ >= 0; }

    // Appends `lines`, whole lines with their line ends.
    void append(const std::string& lines) { append(lines.data(), lines.size()); }
    void append(const char* lines, size_t size);

private:
    void report_loss(int error);

    int fd_ = -1;
    bool regular_ = false;  // a regular file: its size tells whether others wrote
    bool failed_ = false;   // a write was lost: the run writes no more
    bool started_ = false;  // the heading has been written once
    off_t end_ = 0;         // where this run's last write ended
    std::string heading_;
    std::string variable_, what_, path_;
};

// An array that a call fills, `size` elements from `data`: shown as a
// pointer in the arguments, and by its values after "wrote".
template <class T>
struct OutArray {
    T* data;
    size_t size;
};
template <class T>
OutArray<T> out_array(T* data, size_t size) {
    return {data, size};
}

// A buffer that a call fills: shown only as a pointer.
struct OutBuffer {
    const void* data;
};

// The most values of an array the trace shows after "wrote".
constexpr size_t kShownArray = 8;

namespace trace_detail {

inline void append(std::string& out, const char* text) {
    if (!text) {
        out += "NULL";
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

template <class T>
void append(std::string& out, const OutArray<T>& a) {
    out += a.data ? "*" : "NULL";
}

inline void append(std::string& out, const OutBuffer& b) { out += b.data ? "*" : "NULL"; }

template <class T>
void append(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        out += v ? "1" : "0";
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        if constexpr (std::is_signed_v<T>) out += std::to_string(static_cast<long long>(v));
        else out += std::to_string(static_cast<unsigned long long>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        char buf[64];
        snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
        out += buf;
    } else if constexpr (std::is_pointer_v<T>) {
        out += v ? "*" : "NULL";
    } else {
        static_assert(std::is_pointer_v<T>, "no trace form for this argument type");
    }
}

// A pointer through which a call writes one value that the trace shows.
template <class T>
constexpr bool is_shown_out = (std::is_pointer_v<T> &&
                               std::is_arithmetic_v<std::remove_pointer_t<T>> &&
                               !std::is_const_v<std::remove_pointer_t<T>>);

// Appends what a call wrote through one argument, if the trace shows it:
// ", " before every value but the first.
template <class T>
void append_written(std::string& out, bool& first, const T& v) {
    if constexpr (is_shown_out<T>) {
        if (!v) return;
        out += first ? " wrote " : ", ";
        first = false;
        append(out, *v);
    }
}

template <class T>
void append_written(std::string& out, bool& first, const OutArray<T>& a) {
    if (!a.data || a.size > kShownArray) return;
    out += first ? " wrote [" : ", [";
    first = false;
    for (size_t i = 0; i < a.size; ++i) {
        if (i > 0) out += ", ";
        append(out, a.data[i]);
    }
    out += ']';
}

// A moment of the simulated clock as the trace gives it: "@" and seconds
// with 9 decimals.
inline std::string time_text(Ticks t) {
    char buf[48];
    snprintf(buf, sizeof buf, " @%.9f", ticks_to_seconds(t));
    return buf;
}

// The moment the answer of the call under way on this thread is of, when it
// is not the moment the call returns (-1 then), and the moment the call last
// brought its card's engines up to date (with_card).
inline thread_local Ticks t_answer_of = -1;
inline thread_local Ticks t_looked = -1;

// Held from reading the time of a call line to writing it, so that lines
// timed as their calls return never go back in time, whichever thread
// writes them.
inline Mutex& call_line_lock() {
    static Mutex* m = new Mutex;  // kept to the end of the process
    return *m;
}

// What an argument of a call is to the library's other readers of calls
// (expectations, faults): a marked array or buffer is its pointer.
template <class T>
const T& plain(const T& v) {
    return v;
}
template <class T>
T* plain(const OutArray<T>& a) {
    return a.data;
}
inline const void* plain(const OutBuffer& b) { return b.data; }

}  // namespace trace_detail

// True when a trace file is named.
bool tracing();

// Writes one finished line (a line end is added).
void trace_line(const std::string& line);

// The line of one call: name(arguments) = status, a negative status with
// its name, the time it returned and, when it succeeded, what it wrote.
template <class... Args>
void trace_call(const char* name, long status, const Args&... args) {
    if (!tracing()) return;
    std::string line = name;
    line += '(';
    bool first = true;
    ((line += first ? "" : ", ", first = false, trace_detail::append(line, args)), ...);
    line += ") = ";
    line += status_text(status);
    std::string written;
    if (status >= 0) {
        bool none = true;
        (trace_detail::append_written(written, none, args), ...);
    }
    MutexLock hold(trace_detail::call_line_lock());
    Ticks at = trace_detail::t_answer_of;
    line += trace_detail::time_text(at >= 0 ? at : now_ticks());
    line += written;
    trace_line(line);
}

// The call under way on this thread gives the answer it had at `t` (a check
// call that found nothing new, about to nap before it returns): its line
// carries that moment, which the values it wrote are of, rather than the
// moment it returns.
inline void answer_as_of(Ticks t) { trace_detail::t_answer_of = t; }
// The same, as of the moment the call brought its card up to date.
inline void answer_as_of_look() { trace_detail::t_answer_of = trace_detail::t_looked; }

// A note about the library's own activity ("# " is put in front).
void trace_note(const std::string& text);

// What the first line of a run in the trace and the recording says after
// its "# ": the program's name, its process id and the moment the library
// was loaded (ISO 8601, local time with its offset from UTC).
std::string run_description();

// Tells on standard error, in one line, that the file `path` named by the
// environment variable `variable` (`what` it is for) could not be opened,
// and why (an errno value).
void report_unopened(const char* variable, const char* what, const char* path, int error);

}  // namespace cardsim
