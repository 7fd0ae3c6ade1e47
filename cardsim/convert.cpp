#include "cardsim/convert.h"

#include <algorithm>
#include <cmath>

namespace cardsim {

std::optional<InputRange> input_range(uint16_t code) {
    static const InputRange ranges[] = {
        {10.0, true}, {5.0, true}, {2.5, true}, {1.25, true},
        {10.0, false}, {5.0, false}, {2.5, false}, {1.25, false},
    };
    if (code < 1 || code > 8) return std::nullopt;
    return ranges[code - 1];
}

int16_t input_code(double volts, const InputRange& r) {
    if (r.bipolar) {
        double c = std::round(volts * 32768.0 / r.full_scale);
        return static_cast<int16_t>(std::clamp(c, -32768.0, 32767.0));
    }
    double c = std::round(volts * 65536.0 / r.full_scale);
    return static_cast<int16_t>(static_cast<uint16_t>(std::clamp(c, 0.0, 65535.0)));
}

double input_volts_of(int16_t code, const InputRange& r) {
    if (r.bipolar) return code * r.full_scale / 32768.0;
    return static_cast<uint16_t>(code) * r.full_scale / 65536.0;
}

double output_volts(uint16_t code, bool bipolar, double ref) {
    int value = std::clamp<int>(static_cast<int16_t>(code), 0, 4095);
    if (bipolar) return -ref + value * (2.0 * ref) / 4095.0;
    return value * ref / 4095.0;
}

uint16_t output_code(double volts, bool bipolar, double ref) {
    double c = bipolar ? (volts + ref) / (2.0 * ref) * 4095.0 : volts / ref * 4095.0;
    return static_cast<uint16_t>(std::clamp(std::round(c), 0.0, 4095.0));
}

}  // namespace cardsim
