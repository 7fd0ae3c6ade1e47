/*
 * Turns a signal rule and a moment into a value: periodic shapes and noise give a unit value,
 * which amplitude scales and offset shifts.
 */
#include "cardsim/signals.h"

#include <cmath>

#include "cardsim/filesignal.h"

namespace cardsim {

double signal_value(const SignalRule& s, double t, uint64_t seed, uint64_t key) {
    // File values take scale, not amplitude, so they return early; a null file gives the bare
    // offset.
    if (s.shape == Shape::File)
        return s.file ? s.offset + s.scale * s.file->value_at(t + s.start, s.loop) : s.offset;
    double unit = 0.0;  // the shape between -1 and 1
    switch (s.shape) {
        case Shape::Dc:
        case Shape::File: return s.offset;
        // The unit shapes expect a cycle fraction: 50 Hz at 0.025 s is 1.25 cycles, hence 0.25,
        // the peak.
        case Shape::Sine: unit = unit_sine(cycle_fraction(s.frequency * t)); break;
        case Shape::Square: unit = square_unit(cycle_fraction(s.frequency * t)); break;
        case Shape::Triangle: unit = triangle_unit(cycle_fraction(s.frequency * t)); break;
        case Shape::Sawtooth: unit = sawtooth_unit(cycle_fraction(s.frequency * t)); break;
        case Shape::Noise: unit = noise_unit(noise_step(t), seed, key); break;
    }
    return s.offset + s.amplitude * unit;
}

}  // namespace cardsim
