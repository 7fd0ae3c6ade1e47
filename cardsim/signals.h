// The signal generators that feed the analog inputs.
#pragma once

#include <cmath>
#include <cstdint>

#include "cardsim/config.h"

namespace cardsim {

// The value of a signal at simulated time `t` seconds.  Every shape but the
// square starts at its offset and rises; noise is drawn from `seed` and
// `key` (card, channel) and the moment, so that it is the same run to run.
// A file signal gives the value its file holds `start` seconds on from `t`.
double signal_value(const SignalRule& s, double t, uint64_t seed, uint64_t key);

// Noise: a new value for every microsecond of simulated time, the step
// counted from the moment `t` (seconds) as noise_step does, drawn from the
// seed, the key and the step by a well-mixed hash, between -1 and 1.
inline uint64_t noise_step(double t) { return static_cast<uint64_t>(t * 1e6); }

namespace signals_detail {
// A well-mixed 64-bit hash (splitmix64 finaliser) in place, of one word or
// of each word of a vector alike.
template <class Word>
inline void mix(Word& x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x = x ^ (x >> 31);
}
// The hash of noise's step (given in `x`) with the key and the seed.
template <class Word>
inline void noise_hash(Word& x, uint64_t seed, uint64_t key) {
    mix(x);
    x ^= key;
    mix(x);
    x ^= seed;
    mix(x);
}
}  // namespace signals_detail

inline double noise_unit(uint64_t step, uint64_t seed, uint64_t key) {
    uint64_t h = step;  // mix(seed ^ mix(key ^ mix(step)))
    signals_detail::noise_hash(h, seed, key);
    return static_cast<double>(h >> 11) / static_cast<double>(1ULL << 53) * 2.0 - 1.0;
}

// sin(2 pi x) for the fraction 0 <= x < 1 of a cycle, without a library
// call: the cycle is folded onto the quarter around 0 (exactly, in binary)
// and the sine there is a polynomial of degree 15 fitted to it.  It differs
// from the exact value by less than 1e-15 (the fit alone by 2e-16): for a
// sine of 10 V that is 3e-11 of a code at +-10 V, so every input code is
// the one the exact sine gives, but for a level that lies that close to
// halfway between two codes.
inline double unit_sine(double x) {
    double y = x < 0.5 ? x : x - 1.0;  // -1/2 <= y < 1/2
    if (y > 0.25) y = 0.5 - y;         // sin(2 pi y) = sin(2 pi (1/2 - y))
    else if (y < -0.25) y = -0.5 - y;
    double z = y * y;
    double p = -0.69250670107207173421;
    p = p * z + 3.817365633469135203;
    p = p * z - 15.094506140734291304;
    p = p * z + 42.058689953950938581;
    p = p * z - 76.70585968962867265;
    p = p * z + 81.60524927557976415;
    p = p * z - 41.341702240398286582;
    p = p * z + 6.2831853071795857574;
    return y * p;
}

// The fraction of a cycle past the last whole one, for a phase in cycles:
// from 0 to below 1 (1 only for a phase a hair below a whole negative one).  Phases within 2^52 cycles (every run of any length)
// take the truncation the processor does in one instruction.
inline double cycle_fraction(double phase) {
    if (!(std::fabs(phase) < 0x1p52)) return phase - std::floor(phase);
    double whole = static_cast<double>(static_cast<int64_t>(phase));
    if (whole > phase) whole -= 1.0;  // below zero the truncation rounds up
    return phase - whole;
}

// The periodic shapes between -1 and 1 at the fraction `frac` of a cycle;
// for a double, or for a vector of doubles (each element alike, bit for
// bit).  The _of forms pass their vectors by reference, as vectors wider
// than the baseline processor's registers must be passed to functions
// built for it.
template <class T>
inline void square_of(const T& frac, T& unit) {
    unit = frac < 0.5 ? T{} + 1.0 : T{} - 1.0;
}
template <class T>
inline void triangle_of(const T& frac, T& unit) {
    unit = frac < 0.25 ? 4.0 * frac : frac < 0.75 ? 2.0 - 4.0 * frac : 4.0 * frac - 4.0;
}
template <class T>
inline void sawtooth_of(const T& frac, T& unit) {
    unit = frac < 0.5 ? 2.0 * frac : 2.0 * frac - 2.0;
}
template <class T>
inline T square_unit(T frac) {
    T unit;
    square_of(frac, unit);
    return unit;
}
template <class T>
inline T triangle_unit(T frac) {
    T unit;
    triangle_of(frac, unit);
    return unit;
}
template <class T>
inline T sawtooth_unit(T frac) {
    T unit;
    sawtooth_of(frac, unit);
    return unit;
}

}  // namespace cardsim
