// The polled-input design of the Plover read programs: register the
// card, configure the inputs once, then redraw the readings about five times
// a second until a key is pressed.  Each program gives its row: banner,
// configuration channel, the reads of one pass and the stop prompt.
#pragma once

#include <cstdint>

struct PolledInput {
    const char* banner;        // first line after the screen clear
    const char* success_line;  // printed after registration, or nullptr
    uint16_t config_channel;   // channel argument of PRL_AI_CH_Config
    // Reads and prints one pass; false after a failed read, whose message
    // it has printed.
    bool (*pass)(uint16_t card);
    const char* stop_prompt;  // last line of every pass
};

// Runs the program; the result is main's return value.
int run_polled_input(const PolledInput& row);

// The program's own conversion of an input code to volts: the code taken as
// signed, times 2^-15, times 10, both factors in single precision.
double code_to_volts(int16_t code);
