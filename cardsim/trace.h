// The call trace: when PRLIO_SIM_TRACE names a file, one line per library
// call, in call order, written and flushed before the call returns:
//
//   PRL_AI_CH_Config(0, 65535, 1) = 0
//
// Integers in decimal as the parameter's type holds them, floating-point
// numbers with %g, texts in double quotes, pointers as * or NULL.  Lines about
// the library's own activity begin with "# ".
//
// The file is opened for appending at the first call, and each run begins
// its part with one line that tells it from the others appended there:
//
//   # ai-single-read (pid 4242) started 2026-12-18T18:40:12+00:00
//
// A file that cannot be opened is reported once on standard error, with its
// name and the system's reason; the program goes on untraced.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace cardsim {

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

}  // namespace trace_detail

// True when a trace file is named.
bool tracing();

// Writes one finished line (a line end is added).
void trace_line(const std::string& line);

// The line of one call: name(arguments) = status.
template <class... Args>
void trace_call(const char* name, long status, const Args&... args) {
    if (!tracing()) return;
    std::string line = name;
    line += '(';
    bool first = true;
    ((line += first ? "" : ", ", first = false, trace_detail::append(line, args)), ...);
    line += ") = ";
    line += std::to_string(status);
    trace_line(line);
}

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
