// Plays the 8192-code sine wave on AO CH-0 twice on each of four external digital triggers.
#include "finite_output.h"
#include "prlio/prlio.h"
#include "wave_tables.h"

// Samples of the sine table handed to the library (the table always holds 8192).
static int32_t data_size = 8192;

int main() {
    const FiniteOutput row = {
        true,
        0,
        "This program outputs data from AO CH-0 in %d Hz.\n"
        "The size of buffer is %ld. The iteration is 2.\n\n"
        "Press any key to start the operation.\n\n",
        "Error %d trying to open device\n",
        kFiveDecimalPi,
        data_size,
        34,  // re-triggered start on the external digital trigger input
        4,   // triggers accepted, then the output ends
        2,   // iterations on each trigger
        1,   // second interval value
        true,
        false,
    };
    return run_finite_output(row);
}
