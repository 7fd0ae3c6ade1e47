// Loop-back test of the digital ports of any card from the model menu: port A to port B, lower to upper half of port C.
#include "dio_loopback.h"

int main() {
    const DioLoopback row = {
        " Petrel DIO common sample:",
        0,  // asked from the 12-row model menu
        false,
        "Register_Card error=%d\n",
    };
    return run_dio_loopback(row);
}
