// Converter codes and volts: the input ranges and the 12-bit outputs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "prlio/prlio.h"

namespace cardsim {

struct InputRange {
    double full_scale;  // volts at the top of the range
    bool bipolar;       // -full .. +full, else 0 .. full
    const char* name;   // "+-10 V", "0-1.25 V", ...
    // Codes a volt: 32768 / full bipolar (3276.8 at +-10 V), 65536 / full
    // unipolar.
    double codes_per_volt = (bipolar ? 32768.0 : 65536.0) / full_scale;
    // The codes at the ends of the range, as signed and unsigned values.
    double lowest_code = bipolar ? -32768.0 : 0.0;
    double highest_code = bipolar ? 32767.0 : 65535.0;
};

// The ranges by code, 1 to 8, as the interface's list of ranges gives them.
#define CARDSIM_INPUT_RANGE(code, full, bip, range_name) \
    InputRange{.full_scale = full, .bipolar = (bip) != 0, .name = range_name},
inline constexpr InputRange kInputRanges[] = {PRL_AI_RANGES(CARDSIM_INPUT_RANGE)};
#undef CARDSIM_INPUT_RANGE

namespace convert_detail {
#define CARDSIM_RANGE_CODE(code, full, bip, range_name) (code),
inline constexpr unsigned kListedRangeCodes[] = {PRL_AI_RANGES(CARDSIM_RANGE_CODE)};
#undef CARDSIM_RANGE_CODE
constexpr bool ranges_numbered_from_one() {
    for (size_t i = 0; i < std::size(kListedRangeCodes); ++i)
        if (kListedRangeCodes[i] != i + 1) return false;
    return true;
}
static_assert(ranges_numbered_from_one(), "kInputRanges is indexed by range code - 1");
}  // namespace convert_detail

// The input range of a range code, or null for an unknown code.
inline const InputRange* find_input_range(uint16_t code) {
    return code >= 1 && code <= std::size(kInputRanges) ? &kInputRanges[code - 1] : nullptr;
}

// The input range of a range code (1 to 8), or none for an unknown code.
std::optional<InputRange> input_range(uint16_t code);

// The nearest whole number, halves away from zero, as std::round gives it,
// for |x| < 2^31, without the library call or a branch.  Adding the largest
// double below 1/2 (with the sign of x) before the truncation carries every
// magnitude of a half or more, and only those, to the next whole number;
// adding 1/2 itself would also carry the one just below 1/2, whose sum
// rounds up to 1.  Where sums are kept wider than a double (the x87 unit of
// 32-bit x86) that sum is not rounded, and the remainder after the
// truncation decides instead.
inline int32_t round_half_away(double x) {
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
    int32_t whole = static_cast<int32_t>(x);  // towards zero
    double rest = x - whole;                  // exact
    return whole + (rest >= 0.5) - (rest <= -0.5);
#else
    return static_cast<int32_t>(x + std::copysign(0.49999999999999994, x));
#endif
}

// The converter code of an input level: round(volts x codes a volt),
// bipolar clamped to -32768 .. 32767 (range 1: round(volts x 3276.8)),
// unipolar clamped to 0 .. 65535, in the same 16 bits.
// A level that is not a number reads as the bottom of the range.
inline int16_t input_code(double volts, const InputRange& r) {
    double c = volts * r.codes_per_volt;
    c = r.lowest_code < c ? c : r.lowest_code;  // not a number: the lowest too
    c = c < r.highest_code ? c : r.highest_code;
    return static_cast<int16_t>(static_cast<uint16_t>(round_half_away(c)));
}

// The level of an input code by its range.
double input_volts_of(int16_t code, const InputRange& r);

// The level an output code drives: the 16 bits read as signed, a negative
// value gives code 0 and one above 4095 gives 4095; bipolar 0 = -ref,
// 4095 = +ref; unipolar 0 = 0 V, 4095 = +ref.
double output_volts(uint16_t code, bool bipolar, double ref);

// The output code nearest to a level (for the volts write), clamped.
uint16_t output_code(double volts, bool bipolar, double ref);

// The levels of the 4096 output codes for one polarity and reference, each
// the very value output_volts gives, so that an engine that drives many
// updates looks a level up instead of dividing for each.
class OutputLevels {
public:
    // Makes the table for a polarity and reference; again only when either
    // changed since the last call.
    void set(bool bipolar, double ref);
    double operator()(uint16_t code) const {
        return table_[static_cast<size_t>(std::clamp<int>(static_cast<int16_t>(code), 0, 4095))];
    }

private:
    std::vector<double> table_;
    bool bipolar_ = false;
    uint64_t ref_bits_ = 0;
};

}  // namespace cardsim
