// Converter codes and volts: the input ranges and the 12-bit outputs.
#pragma once

#include <cstdint>
#include <optional>

namespace cardsim {

struct InputRange {
    double full_scale;  // volts at the top of the range
    bool bipolar;       // -full .. +full, else 0 .. full
};

// The input range of a range code (1 to 8), or none for an unknown code.
std::optional<InputRange> input_range(uint16_t code);

// The converter code of an input level: bipolar round(volts x 32768 / full),
// clamped to -32768 .. 32767 (range 1: round(volts x 3276.8)); unipolar
// round(volts x 65536 / full), clamped to 0 .. 65535, in the same 16 bits.
int16_t input_code(double volts, const InputRange& r);

// The level of an input code by its range.
double input_volts_of(int16_t code, const InputRange& r);

// The level an output code drives: the 16 bits read as signed, a negative
// value gives code 0 and one above 4095 gives 4095; bipolar 0 = -ref,
// 4095 = +ref; unipolar 0 = 0 V, 4095 = +ref.
double output_volts(uint16_t code, bool bipolar, double ref);

// The output code nearest to a level (for the volts write), clamped.
uint16_t output_code(double volts, bool bipolar, double ref);

}  // namespace cardsim
