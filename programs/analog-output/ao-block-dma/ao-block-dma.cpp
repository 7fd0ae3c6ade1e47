// Plays a sine wave on AO CH-0 twice from a buffer of 8192 codes at 100 kHz and shows the start and end times.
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
        0,  // no trigger: the output starts at the start call
        0,
        2,  // iterations
        1,  // second interval value
        true,
        true,
    };
    return run_finite_output(row);
}
