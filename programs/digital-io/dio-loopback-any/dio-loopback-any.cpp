// Loop-back test of the digital ports of any card from the model menu: port A to port B, lower to upper half of port C.
//
// Runs on the digital loop-back design: this file gives its row of differences,
// and run_dio_loopback in lib/dio_loopback.cpp makes the library calls.
#include "dio_loopback.h"

int main() {
    const DioLoopback row = {
        .title = " Petrel DIO common sample:",
        .card_type = 0,  // asked from the 12-row model menu
        .prefixes = false,
        .register_failure = "Register_Card error=%d\n",
    };
    return run_dio_loopback(row);
}
