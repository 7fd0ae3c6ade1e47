// Plays 8000 codes of a sine wave ten times on AO CH-0 of a Gannet card at 100 kHz.
#include <numbers>

#include "finite_output.h"
#include "prlio/prlio.h"

// Samples of the 8192-sample sine table handed to the library: 7.8125 periods,
// so that each pass ends part-way through a period.
static int32_t data_size = 8000;

int main() {
    const FiniteOutput row = {
        false,
        PRL_CARD_GANNET,
        "This program outputs data from AO CH-0 of Gannet in %d Hz.\n"
        "The size of buffer is %ld. The iteration is 10.\n\n"
        "Press any key to start the operation.\n",
        "Error %d trying to open Gannet\n",
        std::numbers::pi,
        data_size,
        0,    // no trigger
        0,
        10,   // iterations
        400,  // second interval value
        false,
        false,
    };
    return run_finite_output(row);
}
