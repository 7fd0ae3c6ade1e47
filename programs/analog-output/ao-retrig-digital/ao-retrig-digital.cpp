// Plays the 8192-code sine wave on AO CH-0 twice on each of four external digital triggers.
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
        .trigger_word = PRL_AO_TRG_RETRIG | PRL_AO_TRGSRC_EXTD,
        .trigger_count = 4,    // triggers accepted, then the output ends
        .iterations = 2,       // iterations on each trigger
        .iteration_break = 1,  // second interval value
        .checked = true,
        .print_times = false,
    };
    return run_finite_output(row);
}
