// The one-point output design: register a card chosen from the 8-row menu,
// configure its outputs for -10 V to +10 V, then write each voltage the user
// types until the user declines to go on.  Each program gives its row: the
// banner, the channel argument of the configuration, its write step, the
// result line and what main returns after the user quits.
#pragma once

#include <cstdint>

struct PointOutput {
    const char* banner;       // first line after the screen clear
    uint16_t config_channel;  // channel argument of PRL_AO_CH_Config
    // Writes one code (and the voltage it came from); false after a failed
    // write, whose message it has printed.
    bool (*write)(uint16_t card, float volts, int32_t code);
    // The result line, with the voltage (%f) and the code shown (%x).
    const char* result_format;
    // The code as the program keeps it, widened for the result line: its 16
    // bits as an unsigned number, or as a signed number widened to 32 bits.
    bool code_shown_signed;
    int quit_status;  // what main returns after the user quits
};

// Runs the program; the result is main's return value.
int run_point_output(const PointOutput& row);

// The converter code of a voltage: (v + 10) / 20 x 4095 in double precision,
// truncated toward zero, with no clamping (10.5 V gives 4197, -10.5 V gives
// -102).  The code written is its low 16 bits.
int32_t volts_to_code(float volts);
