// The simulated card's clock: the 40 MHz timebase, run in real time by the
// monotonic clock and sped up by the configured time scale.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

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

// Sets simulated seconds per real second; set once, from the configuration.
void set_time_scale(double scale);
double time_scale();

// The simulated ticks that pass in `real` of real time.
inline Ticks ticks_in(std::chrono::duration<double> real) {
    return seconds_to_ticks(real.count() * time_scale());
}

// Simulated time since the library was loaded.
Ticks now_ticks();

// The real moment at which the simulated clock reaches `t` (for a moment
// days away, or kNever, an hour from now: waits until it end and look again).
std::chrono::steady_clock::time_point real_time_of(Ticks t);

// Sleeps until the simulated clock reaches `t`.
void sleep_until(Ticks t);

// Where the nap of a check call that found nothing new ends: at `due`
// (kNever when nothing is scheduled), but at most kNapLimit of real time from
// now, so that a program polling back to back costs little processor time
// and still sees the event well under a millisecond after it happened.  The
// nap itself is Card::poll_nap.
Ticks nap_end(Ticks due);
// How far, in real time, the samples of a running acquisition may fall
// behind the clock while the program makes no calls: the service thread
// writes them a slice at a time.
constexpr std::chrono::milliseconds kSlice{10};
// The longest nap of a polling call, in real time.  A nap ends at the next
// thing due in any case; the limit only bounds how long a poll may hold its
// caller when nothing is scheduled (a key or a stop request is still seen
// within it).  Every wake-up costs a program tens of microseconds of
// processor time, so the limit keeps them to about fifty a second.  It is
// just under two slices: a polling program and the service thread of its
// card then wake in turn, the service thread once halfway through each nap
// (Card::poll_nap), with room for a wake-up that comes late.
constexpr std::chrono::milliseconds kNapLimit = 2 * kSlice - std::chrono::milliseconds{2};

}  // namespace cardsim
