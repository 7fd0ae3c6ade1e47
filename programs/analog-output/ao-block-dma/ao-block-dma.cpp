// Plays a sine wave on AO CH-0 twice from a buffer of 8192 codes at 100 kHz and shows the start and end times.
//
// Runs on the finite waveform-output design: this file gives its row of differences,
// and run_finite_output in lib/finite_output.cpp makes the library calls.
#include "finite_output.h"
#include "prlio/prlio.h"
#include "wave_tables.h"

// Samples of the sine table handed to the library (the table always holds 8192).
static int32_t data_size = 8192;

int main() {
    const FiniteOutput row = {
        .model_menu = true,
        .fixed_type = 0,
        .banner =
            "This program outputs data from AO CH-0 in %d Hz.\n"
            "The size of buffer is %ld. The iteration is 2.\n\n"
            "Press any key to start the operation.\n\n",
        .register_failure = "Error %d trying to open device\n",
        .pi = kFiveDecimalPi,
        .data_size = data_size,
        .trigger_word = 0,  // no trigger: the output starts at the start call
        .trigger_count = 0,
        .iterations = 2,       // iterations
        .iteration_break = 1,  // second interval value
        .checked = true,
        .print_times = true,
    };
    return run_finite_output(row);
}
