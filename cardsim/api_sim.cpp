// The control calls of prlio/sim.h: a test in the same process loads its
// own configuration, sets signals, arms faults, reads the time and asks for
// the expectations' verdict.  They are no card calls: not traced as calls,
// not counted by expectations, never failed by a fault rule.
#include "prlio/sim.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cardsim/api.h"
#include "cardsim/clock.h"
#include "cardsim/config.h"
#include "cardsim/expect.h"
#include "cardsim/faults.h"
#include "cardsim/names.h"
#include "cardsim/trace.h"

using namespace cardsim;

namespace {

// Why the thread's last control call failed ("" after a success).
thread_local std::string t_last_error;

PRL_Status succeed() {
    t_last_error.clear();
    return PRL_NO_ERROR;
}

PRL_Status fail(PRL_Status status, std::string why) {
    t_last_error = std::move(why);
    return status;
}

// A configuration that could not be read: refused, but in force as a bad
// file would be, and its line written on standard error.
PRL_Status config_problem(const std::string& line) {
    fprintf(stderr, "%s\n", line.c_str());
    return fail(PRL_ERR_CONFIG, line);
}

PRL_Status busy(const char* call) {
    return fail(PRL_ERR_BUSY,
                std::string("prlio: ") + call + ": a card is registered; release every card first");
}

// Puts `cfg` in force if no card is registered; the fault rules, the
// expectations and the signals set follow it.
PRL_Status put_in_force(Config cfg, const char* call) {
    std::string error = cfg.error;
    bool done = when_no_card([&] {
        const Config& now = install_config(std::move(cfg));
        choose_clock(now.clock == ClockKind::Virtual);
        reset_faults(now);
        reset_expectations(now);
    });
    if (!done) return busy(call);
    trace_note(std::string("control: ") + call + ": a new configuration in force");
    if (!error.empty()) return config_problem(error);
    return succeed();
}

}  // namespace

extern "C" {

PRL_Status PRLSIM_Configure(const char* toml) {
    if (!toml) return fail(PRL_ERR_NULL_POINTER, "prlio: PRLSIM_Configure: no text (NULL)");
    if (!registered_handles().empty()) return busy(__func__);
    return put_in_force(parse_config(toml, __func__), __func__);
}

PRL_Status PRLSIM_Reset(void) {
    if (!registered_handles().empty()) return busy(__func__);
    return put_in_force(load_config_from_environment(), __func__);
}

PRL_Status PRLSIM_ReleaseAll(void) {
    for (uint16_t handle : registered_handles()) release_card(handle);
    return succeed();
}

PRL_Status PRLSIM_SetSignal(const char* toml) {
    if (!toml) return fail(PRL_ERR_NULL_POINTER, "prlio: PRLSIM_SetSignal: no text (NULL)");
    SignalRule rule;
    std::vector<std::string> problems = parse_signal_rule(toml, __func__, config(), rule);
    if (!problems.empty()) return config_problem("prlio: " + problems.front());
    add_signal_rule(rule);
    // The cards registered now see it from this moment on: their engines
    // are brought up to the present first, under the card's lock.
    for (uint16_t handle : registered_handles()) {
        with_card(handle, [&](Card& card, auto&&...) {
            for (size_t ch = 0; ch < card.ai_signal.size(); ++ch)
                card.ai_signal[ch] =
                    signal_for(config(), card.model->code, card.number, static_cast<int>(ch));
            return PRL_NO_ERROR;
        });
    }
    trace_note(std::string("control: PRLSIM_SetSignal: ") + shape_name(rule.shape) + " signal set");
    return succeed();
}

PRL_Status PRLSIM_ArmFault(const char* call, PRL_Status status, uint32_t skip, uint32_t count) {
    if (!call) return fail(PRL_ERR_NULL_POINTER, "prlio: PRLSIM_ArmFault: no call name (NULL)");
    if (!is_library_function(call)) {
        std::string near;
        for (std::string_view name : closest_library_functions(call, 3))
            near += (near.empty() ? "" : ", ") + std::string(name);
        return fail(PRL_ERR_INVALID_ARGUMENT,
                    std::string("prlio: PRLSIM_ArmFault: unknown call '") + call +
                        "' (closest: " + near + ")");
    }
    if (status >= 0 || status < lowest_status())
        return fail(PRL_ERR_INVALID_ARGUMENT,
                    "prlio: PRLSIM_ArmFault: the status must be a negative status of the "
                    "library, from " +
                        std::to_string(lowest_status()) + " to -1 (got " + std::to_string(status) +
                        ")");
    FaultRule rule;
    rule.call = call;
    rule.status = status;
    rule.skip = skip;
    rule.count = count;
    arm_fault(rule);
    trace_note(std::string("control: PRLSIM_ArmFault: ") + call + " fails with " +
               status_text(status));
    return succeed();
}

PRL_Status PRLSIM_ClearFaults(void) {
    clear_faults();
    trace_note("control: PRLSIM_ClearFaults");
    return succeed();
}

PRL_Status PRLSIM_Now(double* seconds) {
    if (!seconds) return fail(PRL_ERR_NULL_POINTER, "prlio: PRLSIM_Now: no place for the time");
    *seconds = ticks_to_seconds(now_ticks());
    return succeed();
}

PRL_Status PRLSIM_Advance(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        return fail(PRL_ERR_INVALID_ARGUMENT,
                    "prlio: PRLSIM_Advance: seconds must be a finite number, 0 or more");
    if (!card_clock().is_virtual())
        return fail(PRL_ERR_NOT_SUPPORTED,
                    "prlio: PRLSIM_Advance: the real clock cannot be moved on (clock = \"virtual\" "
                    "can)");
    {
        // As a call of a program thread: every card stepped on the way, each
        // callback returned before time passes its event.
        CallTime during;
        advance_time(ticks_add(now_ticks(), seconds_to_ticks(seconds)));
    }
    return succeed();
}

PRL_Status PRLSIM_Expectations(uint32_t* unmet, char* text, size_t size, size_t* length) {
    if (!unmet || (!text && size > 0))
        return fail(PRL_ERR_NULL_POINTER, "prlio: PRLSIM_Expectations: a null pointer");
    std::vector<std::string> lines = unmet_expectations();
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    *unmet = static_cast<uint32_t>(lines.size());
    if (length) *length = all.size();
    if (size > 0) {
        size_t n = std::min(all.size(), size - 1);
        memcpy(text, all.data(), n);
        text[n] = '\0';
    }
    return succeed();
}

const char* PRLSIM_LastError(void) { return t_last_error.c_str(); }

}  // extern "C"
