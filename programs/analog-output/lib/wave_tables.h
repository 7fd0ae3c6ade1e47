// The waveform tables of the single-channel output programs: the sine table
// and the triangle table, in 12-bit output codes (0 = -10 V, 2048 = about
// 0 V, 4095 = +10 V).
#pragma once

#include <cstdint>

// The value of pi that several programs take for their sine table, with five
// decimals; the others take the double nearest to pi (M_PI).
constexpr double kFiveDecimalPi = 3.14159;

// Samples of the triangle table: one period.
constexpr int kTriangleSamples = 4096;

// The sine table: sample 0 is 2048, sample k is 2048 plus
// 2047 x sin(k x 2^-9 x pi) cut toward zero, so that one period spans 1024
// samples.  `pi` is the value of pi the program takes.
void build_sine_table(uint16_t* table, int samples, double pi);

// The triangle table of kTriangleSamples samples: rises one code a sample
// from 2048 to 4095 (sample 2047), holds 4095 at sample 2048, then falls one
// code a sample to 2048 at sample 4095.
void build_triangle_table(uint16_t* table);
