/*
 * Fills arrays owned by the caller with 12-bit output codes, one triangle period or as many sine
 * samples as asked.
 */
#include "wave_tables.h"

#include <cmath>

void build_sine_table(uint16_t* table, int samples, double pi) {
    if (samples <= 0) return;
    table[0] = 2048;
    for (int k = 1; k < samples; ++k) {
        double angle = k * 0.001953125 * pi;
        // The conversion cuts toward zero, as the converter's codes are built.
        int16_t value = static_cast<int16_t>(2047.0 * std::sin(angle));
        // The sum stays within 1 to 4095, as value never passes 2047 either way.
        table[k] = static_cast<uint16_t>(2048 + value);
    }
}

void build_triangle_table(uint16_t* table) {
    for (int i = 0; i < kTriangleSamples; ++i)
        table[i] = static_cast<uint16_t>(i < 2048 ? 2048 + i : 6143 - i);
}
