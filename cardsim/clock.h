// The simulated card's clock: the 40 MHz timebase, and the one object of the
// process that everything asks for the time, for a wait until a moment, and
// for the time policy of the service threads and of polling calls.
//
// There are two clocks, one of them chosen for the process by the
// configuration's `clock` key.  The real one (RealClock, the default): simulated
// time runs with the monotonic clock, sped up by the configured time scale.
// The virtual one (VirtualClock): simulated time moves only through the
// library's calls and waits, driven by the scheduler of card.cpp, so that a
// run is as fast as its work and the same every time.  Nothing outside this
// file reads the system clock for simulated time.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

#include "cardsim/sync.h"

namespace cardsim {

using Ticks = int64_t;  // counts of the 40 MHz timebase
constexpr double kTicksPerSecond = 40e6;
constexpr Ticks kNever = std::numeric_limits<Ticks>::max();

// Moments so far ahead that no run reaches them (about 1800 years of card
// time), yet with room for further sums before kNever.
constexpr Ticks kFar = kNever / 4;

// a x b and a + b of non-negative tick counts, held at kFar when the result
// would be beyond it: the counts and intervals of the calls (up to 2^32 - 1
// each) give products that no 64-bit count holds.
inline Ticks ticks_mul(Ticks a, Ticks b) {
    Ticks r;
    if (__builtin_mul_overflow(a, b, &r) || r > kFar) return kFar;
    return r;
}
inline Ticks ticks_add(Ticks a, Ticks b) {
    Ticks r;
    if (__builtin_add_overflow(a, b, &r) || r > kFar) return kFar;
    return r;
}

// A tick count worked out in floating point, truncated and held within
// [-kFar, kFar] (NaN gives 0).
inline Ticks clamp_ticks(double t) {
    if (!(t == t)) return 0;
    if (t >= static_cast<double>(kFar)) return kFar;
    if (t <= -static_cast<double>(kFar)) return -kFar;
    return static_cast<Ticks>(t);
}

// Seconds to ticks, held as clamp_ticks holds them.
inline Ticks seconds_to_ticks(double s) { return clamp_ticks(s * kTicksPerSecond); }
inline double ticks_to_seconds(Ticks t) { return static_cast<double>(t) / kTicksPerSecond; }

// The time policy, in real time.
//
// kSlice: how far the samples of a running acquisition may fall behind the
// clock while the program makes no calls, less the room left for a wake-up
// that comes late: the service thread writes them a slice at a time, each
// step a slice after the moment the last one wrote up to.  A step that
// would come shortly before something else the card has due (the end of a
// half, a trigger) is made one with it when that comes within kWakeRoom
// after the slice, and the stretch up to it is halved when it comes within
// two slices, so that the service thread never wakes twice a moment apart.
// The buffer then stays within kSlice + kWakeRoom (9 ms) of the clock and
// however late the wake-up comes: within 10 ms when it comes within 1 ms.
//
// kNapLimit: the longest nap of a polling call that found nothing new.  A
// nap ends at the next thing due in any case; the limit only bounds how
// long a poll may hold its caller when nothing is scheduled (a key or a stop
// request is still seen within it).  Every wake-up costs a program tens of
// microseconds of processor time, so the limit keeps them to about fifty a
// second.  While a polling call naps, the service thread steps the card
// once halfway between its steps (CardClock::service_step): a polling
// program and the service thread wake in turn, once each a nap.
//
// kPollReach: how soon a step promised by a napping call must come for the
// service thread to leave the stretch up to it to that call (half a nap,
// with room for a wake-up that comes late).
//
// kRecheck: a call waiting for its card (a synchronous run, a clear at the
// end of a pass, a calibration) looks at the card again at least this often,
// whatever it waits for.
//
// kHandOver: a step of the service thread after which the next is due
// already (a card whose engines cannot keep up with the clock: an analog
// trigger searched at more samples a second than the processor reaches, in
// a slowed or starved process) is followed by a pause of kHandOver with the
// card's lock let go, so that the program's calls on the card get in
// between the steps; a mutex does not hand itself over, and the next step
// would otherwise follow at once.
constexpr std::chrono::milliseconds kSlice{8};
constexpr std::chrono::milliseconds kWakeRoom{1};
constexpr std::chrono::milliseconds kNapLimit{18};
constexpr std::chrono::milliseconds kPollReach = kNapLimit / 2 + std::chrono::milliseconds{2};
constexpr std::chrono::milliseconds kRecheck{50};
constexpr std::chrono::milliseconds kHandOver{1};

// What one library call costs on the virtual clock: 1 µs of simulated time.
constexpr Ticks kCallCost = 40;

class CardClock {
public:
    virtual ~CardClock() = default;

    // True for the virtual clock: time moves only through the library
    // (card.cpp's scheduler), and the service threads step no engine by
    // the passing of time.
    virtual bool is_virtual() const { return false; }

    // Simulated time now.
    virtual Ticks now() const = 0;
    // The simulated ticks that pass in `real` of real time.
    virtual Ticks ticks_in(std::chrono::duration<double> real) const = 0;
    // Waits on `cond`, with `mutex` let go, until the clock reaches `at`
    // (kNever: no moment) or a notify.
    virtual void wait_until(CondVar& cond, Mutex& mutex, Ticks at) REQUIRES(mutex) = 0;
    // Sleeps, holding no lock, until the clock reaches `at`.
    virtual void sleep_until(Ticks at) = 0;

    // Where the nap of a polling call that found nothing new ends: at `due`
    // (kNever when nothing is scheduled), but at most kNapLimit from now.
    // At its end the call steps the card's engines itself.
    Ticks nap_end(Ticks due) const;
    // The next step of the service thread for an engine whose data appear
    // as the clock passes them (from `stream_start` on), `now` being the
    // moment its last step wrote up to: a slice after it, or at `event`, the
    // next thing the card has due, or halfway to it (see kSlice); or, when
    // a napping call has promised a step `poll_step` within kPollReach
    // (kNever: none promised), halfway through the nap that follows that
    // step, so that a polling program and the service thread wake in turn.
    Ticks service_step(Ticks now, Ticks poll_step, Ticks stream_start, Ticks event = kNever) const;
};

// The real clock: simulated time since the library was loaded, at
// time_scale simulated seconds per real second.
class RealClock final : public CardClock {
public:
    Ticks now() const override;
    Ticks ticks_in(std::chrono::duration<double> real) const override;
    void wait_until(CondVar& cond, Mutex& mutex, Ticks at) REQUIRES(mutex) override;
    void sleep_until(Ticks at) override;

    // Sets simulated seconds per real second; a scale the clock cannot run
    // at (not a positive finite number) gives 1.
    void set_scale(double scale);
    double scale() const { return scale_.load(); }

    // The real moment at which the simulated clock reaches `t` (for a
    // moment days away, or kNever, an hour from now: a wait until it ends
    // then and looks again).
    std::chrono::steady_clock::time_point real_time_of(Ticks t) const;

    // From now on the clock reads at least `t` (it is put ahead, never
    // back): for a process whose configuration goes back from the virtual
    // clock to the real one, so that its time never goes back.
    void hold_at_least(Ticks t);

private:
    Ticks raw_now() const;
    const std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
    std::atomic<double> scale_{1.0};
    std::atomic<Ticks> offset_{0};
};

// The virtual clock: simulated time since the library was loaded, moved on
// only by move_to and add.  It is the time alone; the rules for moving it
// are the scheduler's (card.cpp).  ticks_in counts a real duration as the
// same simulated one.
class VirtualClock final : public CardClock {
public:
    bool is_virtual() const override { return true; }
    Ticks now() const override { return now_.load(); }
    Ticks ticks_in(std::chrono::duration<double> real) const override {
        return seconds_to_ticks(real.count());
    }
    // Waits for a notify only (or kRecheck of real time): the clock does not
    // move while a thread waits.
    void wait_until(CondVar& cond, Mutex& mutex, Ticks at) REQUIRES(mutex) override;
    // Moves the clock to `at` (no stepping of the cards: the scheduler's
    // callers step them).
    void sleep_until(Ticks at) override { move_to(at); }

    // Moves the clock on to `at`; a moment already passed leaves it as it is.
    void move_to(Ticks at);
    void add(Ticks ticks) { now_.fetch_add(ticks); }

private:
    std::atomic<Ticks> now_{0};
};

// The clock of the process: the virtual one when the configuration says
// clock = "virtual", else the real one (chosen at its first use, and again
// by choose_clock when the control calls put another configuration in
// force while no card is registered).
CardClock& card_clock();
// Makes the virtual clock (or the real one) the clock of the process; time goes
// on from where the clock in use was, never back.
void choose_clock(bool virtual_clock_wanted);
RealClock& real_clock();
VirtualClock& virtual_clock();

// Shorthands for the clock of the process.
inline Ticks now_ticks() { return card_clock().now(); }
inline Ticks ticks_in(std::chrono::duration<double> real) { return card_clock().ticks_in(real); }
inline void sleep_until(Ticks t) { card_clock().sleep_until(t); }
inline Ticks nap_end(Ticks due) { return card_clock().nap_end(due); }
// Set once, from the configuration.
inline void set_time_scale(double scale) { real_clock().set_scale(scale); }
inline double time_scale() { return real_clock().scale(); }
inline std::chrono::steady_clock::time_point real_time_of(Ticks t) {
    return real_clock().real_time_of(t);
}

}  // namespace cardsim
