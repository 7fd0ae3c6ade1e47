// The waveform tables of the group output programs.  Every table is filled
// once, before any buffer call, and not changed afterwards (the double-
// buffered programs copy whole tables into their output buffers).
//
// Truncation is conversion to an integer toward zero, all arithmetic is in
// double precision, and 3.14159 stands where pi would.  The two sine forms
// differ only below the middle of the code range: adding 2048 after the
// truncation rounds the negative half up (codes 2 to 4094), adding it before
// rounds it down (codes 1 to 4094).
#pragma once

#include <cmath>
#include <cstdint>

namespace group_tables {

constexpr double kPi = 3.14159;

// Sine, first form: entry i is trunc16(sin(i x step x 3.14159) x 2047.0) +
// 2048.  With step 1/512 this is the 4096-entry sine of the single-channel
// programs (one period every 1024 entries).
inline void sine_add_after(uint16_t* table, uint32_t n, double step) {
    for (uint32_t i = 0; i < n; ++i) {
        double x = i * step * kPi;
        int16_t wave = static_cast<int16_t>(std::sin(x) * 2047.0);
        table[i] = static_cast<uint16_t>(wave + 2048);
    }
}

// Sine, second form: entry i is the low 16 bits of trunc32(sin(i x step x
// 3.14159) x 2047.0 + 2048.0).
inline void sine_add_before(uint16_t* table, uint32_t n, double step) {
    for (uint32_t i = 0; i < n; ++i) {
        double x = i * step * kPi;
        int32_t code = static_cast<int32_t>(std::sin(x) * 2047.0 + 2048.0);
        table[i] = static_cast<uint16_t>(code);
    }
}

// Triangle: i + 2048 for i up to 2047, then 4095 - (i - 2048): rises from
// 2048 to 4095 and falls back to 2048 over 4096 entries.
inline void triangle(uint16_t* table, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        table[i] = static_cast<uint16_t>(i < 2048 ? i + 2048 : 4095 - (i - 2048));
}

// Square: 0 for i up to 2047, 4095 from 2048 on.
inline void square(uint16_t* table, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) table[i] = i < 2048 ? 0 : 4095;
}

// Sawtooth: (i + 2048) modulo 4096, starting at 2048 and wrapping to 0 after
// 4095.
inline void sawtooth(uint16_t* table, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) table[i] = static_cast<uint16_t>((i + 2048) % 4096);
}

// Sine on the even entries, sawtooth on the odd ones: even i gets the low 16
// bits of trunc32(sin(i x 1/8192 x 3.14159) x 2047 + 2048), so that the even
// entries of a 16384-entry table carry one period; odd i gets (i + 2048)
// modulo 4096.  The constants are single-precision values, exact in double.
inline void sine_and_sawtooth(uint16_t* table, uint32_t n) {
    const float step = 0.0001220703125f;
    const float amplitude = 2047.0f;
    const float middle = 2048.0f;
    for (uint32_t i = 0; i < n; ++i) {
        if (i % 2 == 0) {
            double x = i * static_cast<double>(step) * kPi;
            int32_t code = static_cast<int32_t>(std::sin(x) * amplitude + middle);
            table[i] = static_cast<uint16_t>(code);
        } else {
            table[i] = static_cast<uint16_t>((i + 2048) % 4096);
        }
    }
}

// Sine of one period every 2000 entries: the low 16 bits of trunc32(sin(i /
// 1000.0 x 3.14159) x 2047.0 + 2048.0) (the index divided, not multiplied by
// the reciprocal).
inline void sine_per_thousand(uint16_t* table, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        double x = i / 1000.0 * kPi;
        int32_t code = static_cast<int32_t>(std::sin(x) * 2047.0 + 2048.0);
        table[i] = static_cast<uint16_t>(code);
    }
}

}  // namespace group_tables
