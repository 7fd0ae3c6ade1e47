// Writes a swapping pair of output codes and shows input channels 0 to 3 of a Fulmar card in volts, by polling.
//
// Runs on the polled input/output loop: this file gives its row of differences,
// and run_aio_poll in lib/aio_poll.cpp makes the library calls.
#include <cstdio>

#include "aio_poll.h"
#include "prlio/prlio.h"

// Volts with two decimals.
static void status_line(const int16_t codes[4]) {
    double v[4];
    for (int i = 0; i < 4; ++i) v[i] = codes[i] * kVoltsPerCode;
    printf("\r %4.2f       %4.2f       %4.2f        %4.2f  ", v[0], v[1], v[2], v[3]);
}

int main() {
    const AioPoll row = {
        .card_type = PRL_CARD_FULMAR,
        .title = " Fulmar AI/AO polling sample:",
        .status_line = status_line,
    };
    return run_aio_poll(row);
}
