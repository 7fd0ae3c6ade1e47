// The loop-back test of the digital ports, for a connector on which port A
// is wired to port B and the lower half of port C to its upper half: a
// counter goes out on port A and its low four bits on the lower half of C,
// port B and the upper half of C are read back, and the four values are
// shown on one line rewritten in place until a key is pressed.  Each
// program gives its row: title, model, card-number format and registration
// message.
#pragma once

#include <cstdint>

struct DioLoopback {
    const char* title;             // second line of the banner
    uint16_t card_type;            // the fixed card-type code, or 0: ask the 12-row menu
    bool prefixes;                 // card number read with " %i" (else " %d")
    const char* register_failure;  // the registration failure format
};

// Runs the program; the result is main's return value.
int run_dio_loopback(const DioLoopback& row);
