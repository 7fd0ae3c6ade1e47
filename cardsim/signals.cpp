/*
 * Turns a signal rule and a moment into volts, keeping no state between calls: periodic shapes go
 * through cycle_fraction to a unit function, noise through a hash, files through their own lookup.
 */
#include "cardsim/signals.h"

#include <cmath>

#include "cardsim/filesignal.h"

namespace cardsim {
namespace {

// A well-mixed 64-bit hash (splitmix64 finaliser).
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace

double signal_value(const SignalRule& s, double t, uint64_t seed, uint64_t key) {
    // Files are scaled by `scale`, not `amplitude`; a rule without a file gives the bare offset.
    if (s.shape == Shape::File)
        return s.file ? s.offset + s.scale * s.file->value_at(t + s.start, s.loop) : s.offset;
    double unit = 0.0;  // the shape between -1 and 1
    switch (s.shape) {
        case Shape::Dc:
        case Shape::File: return s.offset;
        case Shape::Sine: unit = unit_sine(cycle_fraction(s.frequency * t)); break;
        case Shape::Square: unit = square_unit(cycle_fraction(s.frequency * t)); break;
        case Shape::Triangle: unit = triangle_unit(cycle_fraction(s.frequency * t)); break;
        case Shape::Sawtooth: unit = sawtooth_unit(cycle_fraction(s.frequency * t)); break;
        case Shape::Noise: {
            // A new value for every microsecond of simulated time.
            uint64_t step = static_cast<uint64_t>(t * 1e6);
            // Mixing between the XORs keeps neighbouring steps and keys from giving related
            // values.
            uint64_t h = mix(seed ^ mix(key ^ mix(step)));
            // The top 53 bits fit a double exactly: 0 gives -1, 2^52 gives 0, and 1 is never
            // reached.
            unit = static_cast<double>(h >> 11) / static_cast<double>(1ULL << 53) * 2.0 - 1.0;
            break;
        }
    }
    return s.offset + s.amplitude * unit;
}

}  // namespace cardsim
