// Writes a swapping pair of output codes and shows input channels 0 to 3 of a Fulmar card in volts, by polling.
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
    const AioPoll row = {PRL_CARD_FULMAR, " Fulmar AI/AO polling sample:", status_line};
    return run_aio_poll(row);
}
