/*
 * Scales codes to volts and back, with inputs spanning a power of two and outputs 4095 steps, and
 * tabulates output levels through the same formula.
 */
#include "cardsim/convert.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace cardsim {

std::optional<InputRange> input_range(uint16_t code) {
    const InputRange* r = find_input_range(code);
    if (!r) return std::nullopt;
    return *r;
}

double input_volts_of(int16_t code, const InputRange& r) {
    if (r.bipolar) return code * r.full_scale / 32768.0;
    // Code -32768 becomes 32768 here, half of full scale.
    return static_cast<uint16_t>(code) * r.full_scale / 65536.0;
}

double output_volts(uint16_t code, bool bipolar, double ref) {
    int value = std::clamp<int>(static_cast<int16_t>(code), 0, 4095);
    if (bipolar) return -ref + value * (2.0 * ref) / 4095.0;
    return value * ref / 4095.0;
}

void OutputLevels::set(bool bipolar, double ref) {
    uint64_t bits = std::bit_cast<uint64_t>(ref);
    // Comparing bits lets an unchanged NaN reference match; the empty check forces the first build
    // even when the initial members match.
    if (!table_.empty() && bipolar == bipolar_ && bits == ref_bits_) return;
    table_.resize(4096);
    for (uint16_t code = 0; code < 4096; ++code) table_[code] = output_volts(code, bipolar, ref);
    bipolar_ = bipolar;
    ref_bits_ = bits;
}

uint16_t output_code(double volts, bool bipolar, double ref) {
    // With ref 10, bipolar 0 V gives 2047.5, which rounds to 2048.
    double c = bipolar ? (volts + ref) / (2.0 * ref) * 4095.0 : volts / ref * 4095.0;
    return static_cast<uint16_t>(std::clamp(std::round(c), 0.0, 4095.0));
}

}  // namespace cardsim
