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

inline Ticks seconds_to_ticks(double s) { return static_cast<Ticks>(s * kTicksPerSecond); }
inline double ticks_to_seconds(Ticks t) { return static_cast<double>(t) / kTicksPerSecond; }

// Sets simulated seconds per real second; set once, from the configuration.
void set_time_scale(double scale);
double time_scale();

// Simulated time since the library was loaded.
Ticks now_ticks();

// The real moment at which the simulated clock reaches `t`.
std::chrono::steady_clock::time_point real_time_of(Ticks t);

// Sleeps until the simulated clock reaches `t`.
void sleep_until(Ticks t);

// What a check call does when nothing it looks for is due yet: waits a short
// while, but never past `due` (kNever when nothing is scheduled), so that a
// program polling back to back costs little processor time and still sees the
// event well under a millisecond after it happened.
void nap(Ticks due);

}  // namespace cardsim
