// The polled analog input/output loop of the Fulmar and Gannet cards: about
// twenty times a second write a pair of output codes (swapped on every
// pass), read input channels 0 to 3 at one instant and redraw one status
// line in place, until a key is pressed.  Each program gives its row.
#pragma once

#include <cstdint>

struct AioPoll {
    uint16_t card_type;  // card-type code registered
    const char* title;   // second banner line
    // Prints the status line of one pass from the four input codes.
    void (*status_line)(const int16_t codes[4]);
};

// Volts per input code on the +-10 V range (10/32768), in single precision.
constexpr float kVoltsPerCode = 0.00030517578125f;

// Runs the program; the result is main's return value.
int run_aio_poll(const AioPoll& row);
