/*
 * Scales one sample code to volts and formats it as text.
 */
#include "sample_text.h"

#include <cstdio>

size_t format_volts_field(char* out, int16_t code, float ratio) {
    const double volts = static_cast<double>(code) * static_cast<double>(ratio);
    int len = snprintf(out, kVoltsFieldMax + 1, "%4.4f  ", volts);
    // A failed snprintf adds nothing to the caller's line length.
    return len > 0 ? static_cast<size_t>(len) : 0;
}
