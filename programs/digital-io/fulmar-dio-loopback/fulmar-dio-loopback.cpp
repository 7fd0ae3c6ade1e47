// Loop-back test of the digital ports of a Fulmar card: port A to port B, lower to upper half of port C.
#include "dio_loopback.h"

int main() {
    const DioLoopback row = {
        " Fulmar DIO sample:",
        2,  // Fulmar
        true,
        "PRL_Register_Card Error = %d\n",
    };
    return run_dio_loopback(row);
}
