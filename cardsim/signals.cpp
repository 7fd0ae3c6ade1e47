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
    if (s.shape == Shape::File)
        return s.file ? s.offset + s.scale * s.file->value_at(t + s.start, s.loop) : s.offset;
    double phase = s.frequency * t;
    double frac = phase - std::floor(phase);
    double unit = 0.0;  // the shape between -1 and 1
    switch (s.shape) {
        case Shape::Dc:
        case Shape::File: return s.offset;
        case Shape::Sine: unit = std::sin(2.0 * M_PI * frac); break;
        case Shape::Square: unit = frac < 0.5 ? 1.0 : -1.0; break;
        case Shape::Triangle:
            unit = frac < 0.25 ? 4.0 * frac : frac < 0.75 ? 2.0 - 4.0 * frac : 4.0 * frac - 4.0;
            break;
        case Shape::Sawtooth: unit = frac < 0.5 ? 2.0 * frac : 2.0 * frac - 2.0; break;
        case Shape::Noise: {
            // A new value for every microsecond of simulated time.
            uint64_t step = static_cast<uint64_t>(t * 1e6);
            uint64_t h = mix(seed ^ mix(key ^ mix(step)));
            unit = static_cast<double>(h >> 11) / static_cast<double>(1ULL << 53) * 2.0 - 1.0;
            break;
        }
    }
    return s.offset + s.amplitude * unit;
}

}  // namespace cardsim
