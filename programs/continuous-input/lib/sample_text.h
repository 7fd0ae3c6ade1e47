// The text forms of an input sample that the data files of the continuous
// programs hold.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for one "%4.4f  " field of any sample (without the terminating zero).
constexpr size_t kVoltsFieldMax = 16;

// Writes the volts of `code` (code x ratio, in double precision) as
// "%4.4f  " at `out`; returns the number of characters written.  `out` needs
// kVoltsFieldMax + 1 bytes.
size_t format_volts_field(char* out, int16_t code, float ratio);
