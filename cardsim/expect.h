// Expectations: what a run must do, from the configuration's [[expect]]
// entries, checked when the process ends.  A call expectation counts the
// calls of one function whose card and arguments match; an output
// expectation follows what one analog output channel really played.  When
// the process ends, every expectation that is not met is written on standard
// error, one line each ("prlio: FILE:LINE:COL: expected ...; ..."), and a
// process that would have ended with status 0 ends with expect_status.
//
// The same check runs afterwards from a call trace and a recording
// (prlio-sim verify): ExpectationCheck is fed either by the library as the
// calls are made, or by the readers of those files.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "cardsim/config.h"
#include "cardsim/sync.h"

namespace cardsim {

// One argument of a call as the trace shows it.
struct CallArg {
    enum Kind { Number, Text, Pointer } kind = Number;
    double number = 0;
    std::string text;  // a text; for a pointer, "*" or "NULL"
};

// The card a call concerns: a card-type code (0 when none) and number.
struct CallCard {
    uint16_t model = 0;
    int number = -1;
};

class ExpectationCheck {
public:
    // `source` names the configuration in the lines of unmet expectations.
    ExpectationCheck(const Config& cfg, std::string source);

    void call(const std::string& name, const CallCard& card, const std::vector<CallArg>& args);
    // A code driven on an output at `seconds` of simulated time, and the
    // level it drives.
    void output(uint16_t model, int number, int channel, int64_t code, double volts,
                double seconds);

    // One line for each expectation that is not met, in file order.
    std::vector<std::string> unmet() const;
    // True when an expectation looks at what an output plays.
    bool watches_outputs() const;

private:
    struct Rule {
        const ExpectRule* e;
        // A call: matching calls, and calls of its name that did not match,
        // with the first of them; a matching call made before any call of
        // `after`.
        uint64_t matched = 0, others = 0;
        std::string first_other, too_early;
        // An output: codes played, the level held, how far the expected
        // codes were played and the first that differed.
        uint64_t played = 0;
        double volts = 0;
        size_t codes_matched = 0;
        int64_t wrong_code = -1;
        // Frequency: rising crossings of the middle of the range seen, with
        // a hysteresis of a tenth of it; counting starts again whenever the
        // range grows.
        int64_t low = 0, high = -1;
        int state = 0;  // -1 below, 1 above, 0 not yet known
        uint64_t crossings = 0;
        double first_cross = 0, last_cross = 0;
    };
    std::vector<Rule> rules_;
    std::string source_;
    bool strict_;
    std::set<std::string> named_, seen_calls_;
    std::map<std::string, uint64_t> unnamed_;  // strict: calls no expectation names
};

// The library's own check (null when the configuration expects nothing).
// Use it only with expectations_lock() held: a new configuration replaces
// and frees it (reset_expectations).
ExpectationCheck* live_expectations();

// True when the configuration holds expectations (or is strict).
inline bool expecting() { return live_expectations() != nullptr; }

// True when the library's own check wants every code an output plays (the
// engines then hand each one to the recording, as they do when recording).
bool output_expectations();

// The lock of the library's own check: calls come from several threads.
Mutex& expectations_lock();

// Replaces the library's own check with a fresh one for `cfg` (a
// configuration put in force): nothing counted yet.
void reset_expectations(const Config& cfg);

// The lines of the expectations not met so far (none: all met).
std::vector<std::string> unmet_expectations();

// The process does not check its expectations when it ends (prlio-sim,
// which checks other runs').
void skip_exit_check();

namespace expect_detail {

inline void add(std::vector<CallArg>& out, const char* text) {
    CallArg a;
    a.kind = text ? CallArg::Text : CallArg::Pointer;
    a.text = text ? text : "NULL";
    out.push_back(a);
}

template <class T>
void add(std::vector<CallArg>& out, const T& v) {
    CallArg a;
    if constexpr (std::is_pointer_v<T>) {
        a.kind = CallArg::Pointer;
        a.text = v ? "*" : "NULL";
    } else {
        a.number = static_cast<double>(v);
    }
    out.push_back(a);
}

CallCard card_of(uint16_t handle);

}  // namespace expect_detail

// The card a call concerns, from its first arguments: the model and number
// of a registration, the card of a handle otherwise.  Taken before the call,
// since a release makes the handle unknown.
template <class First, class... Rest>
CallCard call_card(const char* name, const First& first, const Rest&... rest) {
    if constexpr (std::is_integral_v<First>) {
        if constexpr (sizeof...(Rest) > 0) {
            const auto& second = std::get<0>(std::tie(rest...));
            if constexpr (std::is_integral_v<std::decay_t<decltype(second)>>) {
                if (std::string_view(name) == "PRL_Register_Card")
                    return CallCard{static_cast<uint16_t>(first), static_cast<int>(second)};
            }
        }
        return expect_detail::card_of(static_cast<uint16_t>(first));
    }
    return CallCard{};
}
inline CallCard call_card(const char*) { return CallCard{}; }

// One call of the library, for its own check.
template <class... Args>
void expect_call(const char* name, const CallCard& card, const Args&... args) {
    if (!live_expectations()) return;
    std::vector<CallArg> list;
    (expect_detail::add(list, args), ...);
    MutexLock hold(expectations_lock());
    if (ExpectationCheck* check = live_expectations()) check->call(name, card, list);
}

}  // namespace cardsim
