/*
 * Simulates the general-purpose counters by arithmetic on the current tick: no edge is ever
 * stepped through one by one. Setup stores a mode, enabling it fixes the start time, base count,
 * direction and trigger, and later reads derive count, output and status from the source edges
 * since then. Lines turns the configured gate and source signals into edge counts and times; the
 * pulse helpers turn an edge count into a position in the pulse. The measuring modes are the
 * exception: their progress is stored in the Unit and moves only when step runs, so public calls
 * step before they look. Halting freezes the count and done flag, which later reads return and the
 * next enable continues from.
 */
#include "cardsim/counter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "cardsim/trace.h"
#include "prlio/prlio.h"

namespace cardsim {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Relies on the pulse modes having the highest mode numbers; setup rejects anything above the last
// of them.
bool pulse_mode(uint16_t mode) { return mode >= PRL_GCTR_SIMPLE_GATED_PULSE_GEN; }
bool measuring_mode(uint16_t mode) {
    return mode == PRL_GCTR_SINGLE_PERIOD_MSR || mode == PRL_GCTR_SINGLE_PULSE_WIDTH_MSR;
}
// Modes that count the source only while the gate is active.
bool gated_mode(uint16_t mode) {
    return mode == PRL_GCTR_SIMPLE_GATED_EVENT_CNT || mode == PRL_GCTR_SIMPLE_GATED_PULSE_GEN ||
           mode == PRL_GCTR_CONT_GATED_PULSE_GEN;
}
// Modes that start on a gate edge.
bool triggered_mode(uint16_t mode) {
    return mode == PRL_GCTR_SIMPLE_TRIG_PULSE_GEN || mode == PRL_GCTR_RETRIG_SIMPLE_PULSE_GEN ||
           mode == PRL_GCTR_SINGLE_TRIG_CONT_PULSE_GEN;
}

Ticks to_ticks(double t, Ticks now) {
    // An infinite time means the event does not come.
    if (!std::isfinite(t)) return kNever;
    // Rounded up so that the tick is not before the event: 100.2 gives 101. An event already past
    // gives `now`.
    return std::max(now, static_cast<Ticks>(std::ceil(t)));
}

double seconds(double t) { return t / kTicksPerSecond; }

// What a counter sees on its gate and source inputs, in ticks of the
// timebase, for its source-control and polarity bits.
struct Lines {
    bool gate_pin;      // the gate comes from the gate pin; otherwise always active
    bool periodic;      // the pin carries a square wave; otherwise it stays low
    bool active_low;    // the gate is active while the pin is low
    double period = 0;  // of the gate signal
    double high = 0;    // of each period, the part the pin is high
    double a0 = 0;      // start of an active interval
    double la = 0;      // length of each active interval
    double rate;        // source edges per tick: 1 for the timebase

    // The gate signal starts a high part at tick 0 and at every multiple of its period.
    Lines(const CounterInputs& in, uint16_t src, uint16_t polarity)
        : gate_pin(src & PRL_GCTR_SRC_GATE_PIN),
          periodic(in.gate_frequency > 0),
          active_low(polarity & PRL_GCTR_POL_GATE_LOW),
          rate(src & PRL_GCTR_SRC_EXT_CLOCK ? in.source_frequency / kTicksPerSecond : 1.0) {
        if (periodic) {
            // With 25 ns ticks, 1000 Hz gives a period of 40000 ticks, and a duty of 0.5 makes the
            // pin high for the first 20000. An active-low gate then has a0 = 20000 and la = 20000.
            // Without a signal, period, high, a0 and la stay 0, so code that divides by them must
            // test `periodic` first.
            period = kTicksPerSecond / in.gate_frequency;
            high = period * in.gate_duty;
            a0 = active_low ? high : 0;
            la = active_low ? period - high : high;
        }
    }

    // False when the external clock is chosen but its frequency is 0; rate must not be used as a
    // divisor then.
    bool source_moves() const { return rate > 0; }

    bool pin_level(double t) const {
        if (!periodic) return false;
        return t - std::floor(t / period) * period < high;
    }

    bool active(double t) const {
        if (!gate_pin) return true;
        // With no signal the pin stays low, which is a permanently active gate when active low and
        // a permanently inactive one otherwise.
        if (!periodic) return active_low;
        double y = t - a0;
        // The floor keeps the remainder in 0 to period even when t lies before a0. With a0 = 20000
        // and period 40000, t = 0 gives y = -20000 and a remainder of 20000, which is not below la
        // = 20000: inactive, as it should be while the pin is high.
        return y - std::floor(y / period) * period < la;
    }

    // The first active gate edge at or after `t`.
    double next_edge(double t) const {
        // A gate that never changes has no edges, so whatever waits for one waits for ever.
        if (!gate_pin || !periodic) return kInf;
        return a0 + std::ceil((t - a0) / period) * period;
    }

    // The time the gate has been active up to `t` (from an arbitrary origin;
    // only differences are used) and its inverse.
    double active_time(double t) const {
        if (!gate_pin) return t;
        if (!periodic) return active_low ? t : 0;
        double y = t - a0;
        double k = std::floor(y / period);
        // Whole periods each add la, and the current one adds at most la. With a0 = 0, period
        // 40000 and la = 20000, t = 50000 gives 20000 + 10000 = 30000; active_inverse takes 30000
        // back to 50000.
        return k * la + std::min(y - k * period, la);
    }
    double active_inverse(double a) const {
        if (!gate_pin) return a;
        if (!periodic) return active_low ? a : kInf;
        double k = std::floor(a / la);
        // An active time that falls exactly between two intervals maps to the start of the later
        // one, because the floor already counts the earlier one as complete.
        return a0 + k * period + (a - k * la);
    }

    // Gated counting runs on a clock that stands still while the gate is inactive, so both kinds
    // of counting share the same edge arithmetic.
    double clock(bool gated, double t) const { return gated ? active_time(t) : t; }
    int64_t edges_at(double x) const { return static_cast<int64_t>(std::floor(x * rate)); }

    // Source edges counted in (a, b], while the gate is active when `gated`.
    int64_t edges(bool gated, double a, double b) const {
        if (!(b > a) || !std::isfinite(b)) return 0;
        // Edges sit at fixed places on the clock and not relative to `a`, so adjoining intervals
        // add up exactly: an edge at b belongs to this call and not to the one that starts at b.
        return edges_at(clock(gated, b)) - edges_at(clock(gated, a));
    }

    // The moment at which the n-th source edge after `from` is counted.
    double time_of(bool gated, double from, int64_t n) const {
        if (!source_moves() || !std::isfinite(from)) return kInf;
        // The edge number at `from` plus n, divided by the rate, gives the time on the clock in
        // use; a gated one must still be mapped back to real ticks.
        double x = static_cast<double>(edges_at(clock(gated, from)) + n) / rate;
        return gated ? active_inverse(x) : x;
    }
};

// Where a pulse sequence of `low` inactive edges then `high` active edges
// stands after `n` edges.
struct PulsePhase {
    uint16_t count;  // edges left in the current part
    bool active;     // output active
    bool done;       // a single pulse has ended
};

// With low 3 and high 2, n = 0 gives 3 inactive edges left, n = 3 gives 2 active edges left, and n
// = 5 ends the pulse.
PulsePhase single_pulse(int64_t n, int64_t low, int64_t high) {
    if (n < low) return {static_cast<uint16_t>(low - n), false, false};
    if (n < low + high) return {static_cast<uint16_t>(low + high - n), true, false};
    return {0, false, true};
}

PulsePhase pulse_train(int64_t n, int64_t low, int64_t high) {
    // Needs low + high above 0, which setup ensures by refusing zero counts in the pulse modes.
    // With low 3 and high 2, n = 7 is position 2 of the second cycle: inactive, 1 edge left.
    int64_t m = n % (low + high);
    if (m < low) return {static_cast<uint16_t>(low - m), false, false};
    return {static_cast<uint16_t>(low + high - m), true, false};
}

}  // namespace

const char* counter_mode_name(uint16_t mode) {
    switch (mode) {
        case PRL_GCTR_SIMPLE_GATED_EVENT_CNT: return "SimpleGatedEventCNT";
        case PRL_GCTR_SINGLE_PERIOD_MSR: return "SinglePeriodMSR";
        case PRL_GCTR_SINGLE_PULSE_WIDTH_MSR: return "SinglePulseWidthMSR";
        case PRL_GCTR_SIMPLE_GATED_PULSE_GEN: return "SimpleGatedPulseGen";
        case PRL_GCTR_SIMPLE_TRIG_PULSE_GEN: return "SimpleTrigPulseGen";
        case PRL_GCTR_RETRIG_SIMPLE_PULSE_GEN: return "RetrigSimplePulseGen";
        case PRL_GCTR_SINGLE_TRIG_CONT_PULSE_GEN: return "SingleTrigContPulseGen";
        case PRL_GCTR_CONT_GATED_PULSE_GEN: return "ContGatedPulseGen";
        default: return "unknown mode";
    }
}

Counter::Counter(Card& card) : inputs(config().counter), card_(card) {}

void Counter::stop(Card&) {
    // One time for all counters, so they halt at the same moment.
    Ticks now = now_ticks();
    for (int n = 0; n < kCounters; ++n) halt(n, now);
}

void Counter::note(int n, const std::string& text) const {
    if (!tracing()) return;
    char head[64];
    snprintf(head, sizeof head, "GPTC%d of %s %d: ", n, card_.model ? card_.model->name : "?",
             card_.number);
    trace_note(head + text);
}

void Counter::step(int n, Ticks now) {
    Unit& u = units[n];
    if (!u.enabled || !measuring_mode(u.mode) || u.phase == Phase::Done) return;
    // A second call in the same tick changes nothing, so control can step and then halt, which
    // steps again, without the pair counting as two calls.
    if (now <= u.last_call) return;
    Lines in(inputs, u.src, u.polarity);
    // Taken before this call's gap is added, so a long gap affects only the calls after it.
    bool watched = u.long_gaps < kWatchedGaps;
    int64_t gap = in.edges(false, static_cast<double>(u.last_call), static_cast<double>(now));
    // Counts consecutive gaps of at least kMeasureStep source edges; one shorter gap starts the
    // count again.
    u.long_gaps = gap < kMeasureStep ? 0 : u.long_gaps + 1;
    u.last_call = now;
    if (u.phase == Phase::Waiting) {
        if (!std::isfinite(u.trigger) || static_cast<double>(now) < u.trigger) return;
        u.phase = Phase::Measuring;
        u.progress = 0;
        // The measurement is counted from the gate edge, not from this call. Rounding down may
        // take in an edge just before the trigger, but the limit to target below keeps the result
        // exact.
        u.last = static_cast<Ticks>(std::floor(u.trigger));
    }
    int64_t due = in.edges(false, static_cast<double>(u.last), static_cast<double>(now));
    // While calls come often, one call advances the count by at most kMeasureStep, so a polling
    // caller sees intermediate counts. After kWatchedGaps long gaps in a row the limit is dropped
    // and the count catches up with the time elapsed since `last`.
    if (watched) due = std::min(due, kMeasureStep);
    u.progress = std::min(u.target, u.progress + due);
    // Edges above the limit are not carried over, so a limited measurement may finish after its
    // closing gate edge, though always with exactly `target` counts.
    u.last = now;
    // Both conditions are needed: the count may lag behind the closing edge, and a target of 0 is
    // reached before that edge.
    if (u.progress == u.target && static_cast<double>(now) >= u.end) {
        u.phase = Phase::Done;
        char text[160];
        snprintf(text, sizeof text,
                 "%s done: %lld counts between the gate edges at %.6f s and %.6f s",
                 counter_mode_name(u.mode), static_cast<long long>(u.target), seconds(u.trigger),
                 seconds(u.end));
        note(n, text);
    }
}

// Where a pulse mode stands at `t`: before its trigger the inactive part is
// loaded and the output is inactive.
static PulsePhase pulse_at(const Counter::Unit& u, const Lines& in, double t) {
    int64_t low = u.count1, high = u.count2;
    switch (u.mode) {
        // The gated modes count from the enable and need no trigger, because the gated clock
        // itself stands still until the gate is active.
        case PRL_GCTR_SIMPLE_GATED_PULSE_GEN:
            return single_pulse(in.edges(true, static_cast<double>(u.t0), t), low, high);
        case PRL_GCTR_CONT_GATED_PULSE_GEN:
            return pulse_train(in.edges(true, static_cast<double>(u.t0), t), low, high);
        default: break;
    }
    // Written as a negation so that it also covers an infinite trigger, a gate edge that never
    // comes.
    if (!(t >= u.trigger)) return {u.count1, false, false};
    if (u.mode == PRL_GCTR_SINGLE_TRIG_CONT_PULSE_GEN)
        return pulse_train(in.edges(false, u.trigger, t), low, high);
    double from = u.trigger;
    bool retrig = u.mode == PRL_GCTR_RETRIG_SIMPLE_PULSE_GEN;
    // Every gate edge starts the pulse again; the last one counts.
    if (retrig && in.gate_pin && in.periodic)
        from += std::floor((t - u.trigger) / in.period) * in.period;
    PulsePhase p = single_pulse(in.edges(false, from, t), low, high);
    // Another gate edge can start the pulse again, so this mode does not report an end.
    if (retrig) p.done = false;
    return p;
}

uint16_t Counter::live_count(const Unit& u, Ticks now) const {
    Lines in(inputs, u.src, u.polarity);
    double t = static_cast<double>(now);
    switch (u.mode) {
        case PRL_GCTR_SIMPLE_GATED_EVENT_CNT:
            // The cast wraps at 16 bits like the counter: 5 counted down by 10 edges reads 65531.
            return static_cast<uint16_t>(u.base +
                                         u.sign * in.edges(true, static_cast<double>(u.t0), t));
        case PRL_GCTR_SINGLE_PERIOD_MSR:
        case PRL_GCTR_SINGLE_PULSE_WIDTH_MSR:
            if (u.phase == Phase::Waiting) return u.base;
            // Uses the stored progress, so it is only as recent as the last step; callers step
            // first.
            return static_cast<uint16_t>(u.base + u.sign * u.progress);
        default: return pulse_at(u, in, t).count;
    }
}

bool Counter::live_done(const Unit& u, Ticks now) const {
    if (measuring_mode(u.mode)) return u.phase == Phase::Done;
    // Event counting has no end of its own.
    if (!pulse_mode(u.mode)) return false;
    return pulse_at(u, Lines(inputs, u.src, u.polarity), static_cast<double>(now)).done;
}

uint16_t Counter::live_status(const Unit& u, Ticks now) const {
    Lines in(inputs, u.src, u.polarity);
    double t = static_cast<double>(now);
    bool done = live_done(u, now);
    bool counting = false;
    bool active = false;
    if (u.mode == PRL_GCTR_SIMPLE_GATED_EVENT_CNT) {
        counting = in.active(t) && in.source_moves();
    } else if (measuring_mode(u.mode)) {
        counting = u.phase == Phase::Measuring;
    } else {
        PulsePhase p = pulse_at(u, in, t);
        active = p.active;
        // A gated mode runs only while its gate is active, a triggered one from its trigger on.
        bool started = gated_mode(u.mode) ? in.active(t) : t >= u.trigger;
        counting = started && !p.done && in.source_moves();
    }
    uint16_t s = 0;
    bool out_low = u.polarity & PRL_GCTR_POL_OUT_LOW;
    // The bit gives the level of the output pin: an active output is high, or low with the OUT_LOW
    // polarity.
    if (pulse_mode(u.mode) && active != out_low) s |= PRL_GCTR_STS_OUTPUT;
    // The raw level of the pin, whatever the polarity or the choice of gate source.
    if (in.pin_level(t)) s |= PRL_GCTR_STS_GATE;
    if (counting) s |= PRL_GCTR_STS_COUNTING;
    if (done) s |= PRL_GCTR_STS_DONE;
    return s;
}

std::string Counter::describe_output(const Unit& u, Ticks now) const {
    Lines in(inputs, u.src, u.polarity);
    double t = static_cast<double>(now);
    int64_t low = u.count1, high = u.count2;
    char text[200];
    const char* name = counter_mode_name(u.mode);
    switch (u.mode) {
        case PRL_GCTR_SIMPLE_GATED_PULSE_GEN:
        case PRL_GCTR_SIMPLE_TRIG_PULSE_GEN: {
            bool gated = u.mode == PRL_GCTR_SIMPLE_GATED_PULSE_GEN;
            double from = gated ? static_cast<double>(u.t0) : u.trigger;
            double rise = in.time_of(gated, from, low);
            double fall = in.time_of(gated, from, low + high);
            // A source that stands still or a trigger that never comes makes rise infinite, which
            // lands here too.
            if (!(t >= rise))
                snprintf(text, sizeof text, "%s stopped at %.6f s before its pulse", name,
                         seconds(t));
            else if (t < fall)
                snprintf(text, sizeof text, "%s stopped at %.6f s during its pulse from %.6f s",
                         name, seconds(t), seconds(rise));
            else
                snprintf(text, sizeof text, "%s gave one pulse from %.6f s to %.6f s", name,
                         seconds(rise), seconds(fall));
            break;
        }
        case PRL_GCTR_RETRIG_SIMPLE_PULSE_GEN: {
            int64_t pulses = 0;
            // Guards the division by the rate below as well as the time before the trigger.
            if (t >= u.trigger && in.source_moves()) {
                double wait = static_cast<double>(low) / in.rate;  // inactive part, in ticks
                bool repeats = in.periodic && in.gate_pin;
                int64_t last =
                    repeats ? static_cast<int64_t>(std::floor((t - u.trigger) / in.period)) : 0;
                double last_at = u.trigger + static_cast<double>(last) * in.period;
                // Whether the inactive part after the latest gate edge has run out by t.
                bool last_fired = last_at + wait <= t;
                // Each earlier edge gave a pulse if the inactive part fits within a period. With
                // period 40000, wait 100 and t 90000 after the trigger, last is 2 and the third
                // pulse has begun: 3. If the wait is a period or longer, each edge restarts it
                // before it ends and the result is 0.
                if (repeats && wait < in.period) pulses = last + (last_fired ? 1 : 0);
                else pulses = last_fired ? 1 : 0;
            }
            snprintf(text, sizeof text,
                     "%s stopped at %.6f s after %lld pulses of %lld source edges, each %lld "
                     "edges after a gate edge",
                     name, seconds(t), static_cast<long long>(pulses), static_cast<long long>(high),
                     static_cast<long long>(low));
            break;
        }
        default: {  // the pulse trains
            bool gated = u.mode == PRL_GCTR_CONT_GATED_PULSE_GEN;
            double from = gated ? static_cast<double>(u.t0) : u.trigger;
            int64_t n = t >= from ? in.edges(gated, from, t) : 0;
            // A pulse under way counts as one: with low 3 and high 2, 8 edges are one full cycle
            // plus 3, so 2 pulses.
            int64_t pulses = n / (low + high) + (n % (low + high) >= low ? 1 : 0);
            snprintf(text, sizeof text,
                     "%s stopped at %.6f s after %lld pulses of %lld source edges inactive, "
                     "%lld active",
                     name, seconds(t), static_cast<long long>(pulses), static_cast<long long>(low),
                     static_cast<long long>(high));
            break;
        }
    }
    return text;
}

void Counter::halt(int n, Ticks now) {
    Unit& u = units[n];
    if (!u.enabled) return;
    // The measurement must be brought up to `now` while the unit is still enabled, since step
    // ignores a disabled one.
    step(n, now);
    // Saved before `enabled` is cleared: from then on read and status use only the held values,
    // and the next enable takes its base from here.
    u.held = live_count(u, now);
    u.held_done = live_done(u, now);
    if (pulse_mode(u.mode)) note(n, describe_output(u, now));
    u.enabled = false;
}

void Counter::reset(int n, Ticks now) {
    // Halting first lets a running pulse mode write its trace note before its settings are
    // cleared.
    halt(n, now);
    units[n] = Unit{};
}

int16_t Counter::setup(int n, uint16_t mode, uint16_t src, uint16_t polarity, uint16_t count1,
                       uint16_t count2, Ticks now) {
    // All arguments are checked before the halt, so a refused setup leaves a running counter
    // undisturbed.
    if (mode < PRL_GCTR_SIMPLE_GATED_EVENT_CNT || mode > PRL_GCTR_CONT_GATED_PULSE_GEN)
        return PRL_ERR_INVALID_ARGUMENT;
    if (src & ~PRL_GCTR_SRC_VALID_MASK) return PRL_ERR_INVALID_ARGUMENT;
    if (polarity & ~(PRL_GCTR_POL_GATE_LOW | PRL_GCTR_POL_OUT_LOW)) return PRL_ERR_INVALID_ARGUMENT;
    if (pulse_mode(mode) && (count1 == 0 || count2 == 0)) return PRL_ERR_INVALID_ARGUMENT;
    halt(n, now);
    Unit& u = units[n];
    u.mode = mode;
    u.src = src;
    u.polarity = polarity;
    u.count1 = count1;
    u.count2 = count2;
    // A read before the first enable returns the initial count. The unit stays disabled until
    // control enables it, and the direction settings are kept from before.
    u.held = count1;
    u.held_done = false;
    u.phase = Phase::Waiting;
    return PRL_NO_ERROR;
}

int16_t Counter::control(int n, uint16_t param, uint16_t value, Ticks now) {
    // Relies on ENABLE being the highest parameter number.
    if (param > PRL_GCTR_PARAM_ENABLE || value > 1) return PRL_ERR_INVALID_ARGUMENT;
    Unit& u = units[n];
    step(n, now);
    if (param == PRL_GCTR_PARAM_ENABLE) {
        if (value == 0) {
            halt(n, now);
            return PRL_NO_ERROR;
        }
        // Enabling a running counter does not restart it.
        if (u.enabled) return PRL_NO_ERROR;
        Lines in(inputs, u.src, u.polarity);
        u.enabled = true;
        u.t0 = now;
        // Continues from the held count: event counting disabled at 100 goes on from 100. The
        // pulse modes ignore the base and load count1 afresh.
        u.base = u.held;
        u.held_done = false;
        // The UP/DOWN pin is not wired: it reads low, and the counter counts down.
        u.sign = u.updown_src == 0 && u.up == 1 ? 1 : -1;
        // With an always active gate a triggered mode starts at once. A measuring mode has no edge
        // to start on then, so its trigger is infinite and it stays waiting.
        u.trigger = triggered_mode(u.mode) && !in.gate_pin ? static_cast<double>(now)
                                                           : in.next_edge(static_cast<double>(now));
        if (measuring_mode(u.mode)) {
            u.phase = Phase::Waiting;
            u.progress = 0;
            u.last_call = now;
            u.long_gaps = 0;
            // A period runs to the next active edge, a pulse width to the end of the active
            // interval: 40000 or 20000 ticks for a 1000 Hz gate at half duty.
            u.end = u.trigger + (u.mode == PRL_GCTR_SINGLE_PERIOD_MSR ? in.period : in.la);
            // The result is fixed here, at the enable; step only decides how much of it is visible
            // and when it is done.
            u.target = std::isfinite(u.trigger) ? in.edges(false, u.trigger, u.end) : 0;
        }
        return PRL_NO_ERROR;
    }
    // Direction changes take effect at once in event counting, at the next
    // enable in every other mode.
    bool rebase = u.enabled && u.mode == PRL_GCTR_SIMPLE_GATED_EVENT_CNT;
    if (rebase) {
        // Settles the edges so far in the old direction before the sign changes. Up from 0 by 100
        // edges and then down by 30 reads 70; without the new base all 130 edges would take the
        // new sign.
        u.held = live_count(u, now);
        u.t0 = now;
        u.base = u.held;
    }
    if (param == PRL_GCTR_PARAM_UPDOWN_SRC) u.updown_src = value;
    else u.up = value;
    if (rebase) u.sign = u.updown_src == 0 && u.up == 1 ? 1 : -1;
    return PRL_NO_ERROR;
}

uint16_t Counter::read(int n, Ticks now) {
    step(n, now);
    const Unit& u = units[n];
    return u.enabled ? live_count(u, now) : u.held;
}

uint16_t Counter::status(int n, Ticks now) {
    step(n, now);
    const Unit& u = units[n];
    if (u.enabled) return live_status(u, now);
    Lines in(inputs, u.src, u.polarity);
    uint16_t s = 0;
    // A disabled output rests at its inactive level, which is high when the output is active low.
    if (pulse_mode(u.mode) && (u.polarity & PRL_GCTR_POL_OUT_LOW)) s |= PRL_GCTR_STS_OUTPUT;
    if (in.pin_level(static_cast<double>(now))) s |= PRL_GCTR_STS_GATE;
    if (u.held_done) s |= PRL_GCTR_STS_DONE;
    return s;
}

// Tells from which tick on the count can move without another call: `now` while it is counting,
// kNever when nothing will start it. It does not step, so a measurement is judged by the phase the
// last step left.
Ticks Counter::quiet_until(int n, Ticks now) const {
    const Unit& u = units[n];
    if (!u.enabled) return kNever;
    uint16_t s = live_status(u, now);
    if (s & PRL_GCTR_STS_COUNTING) return now;
    if (s & PRL_GCTR_STS_DONE) return kNever;
    // From here on the unit is enabled but neither counting nor done, so only a trigger or a gate
    // edge can set it going.
    Lines in(inputs, u.src, u.polarity);
    double t = static_cast<double>(now);
    if (!in.source_moves()) return kNever;
    if (measuring_mode(u.mode))
        return u.phase == Phase::Waiting ? to_ticks(u.trigger, now) : kNever;
    if (triggered_mode(u.mode)) return t < u.trigger ? to_ticks(u.trigger, now) : kNever;
    return to_ticks(in.next_edge(t), now);  // a gated mode waiting for its gate
}

}  // namespace cardsim
