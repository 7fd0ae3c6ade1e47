// Loop-back test of the digital ports of a Gannet card: port A to port B, lower to upper half of port C.
#include "dio_loopback.h"

int main() {
    const DioLoopback row = {
        " Gannet DIO sample:",
        3,  // Gannet
        true,
        "PRL_Register_Card Error = %d\n",
    };
    return run_dio_loopback(row);
}
