// The paged display of a captured block of channel 0: ten pages at most of
// 80 samples, four to a line, each shown as its code and its voltage, with a
// key press between pages.
#pragma once

#include <cstdint>
#include <functional>

// Gives the voltage of one displayed sample (its 16-bit code).
using SampleVolts = std::function<double(uint16_t sample)>;

// Shows `length` / 80 pages (at most 10) of `buffer`, beginning at position
// `start` and wrapping from position `wrap` - 1 to position 0, so that a block
// whose valid data begin near the end of the buffer reads on from its start.
// `wrap` is the number of samples the buffer holds; `volts` converts each
// sample shown.  A length below 80 shows the two heading lines only.
void show_channel_data(const uint16_t* buffer, uint32_t length, uint16_t start, uint32_t wrap,
                       const SampleVolts& volts);
