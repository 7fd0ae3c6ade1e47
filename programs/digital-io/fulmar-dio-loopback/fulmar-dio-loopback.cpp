// Loop-back test of the digital ports of a Fulmar card: port A to port B, lower to upper half of port C.
//
// Runs on the digital loop-back design: this file gives its row of differences,
// and run_dio_loopback in lib/dio_loopback.cpp makes the library calls.
#include "dio_loopback.h"
#include "prlio/prlio.h"

int main() {
    const DioLoopback row = {
        .title = " Fulmar DIO sample:",
        .card_type = PRL_CARD_FULMAR,
        .prefixes = true,
        .register_failure = "PRL_Register_Card Error = %d\n",
    };
    return run_dio_loopback(row);
}
