// Plays 8000 codes of a sine wave ten times on AO CH-0 of a Gannet card at 100 kHz.
//
// Runs on the finite waveform-output design: this file gives its row of differences,
// and run_finite_output in lib/finite_output.cpp makes the library calls.
#include <numbers>

#include "finite_output.h"
#include "prlio/prlio.h"

// Samples of the 8192-sample sine table handed to the library: 7.8125 periods,
// so that each pass ends part-way through a period.
static int32_t data_size = 8000;

int main() {
    const FiniteOutput row = {
        .model_menu = false,
        .fixed_type = PRL_CARD_GANNET,
        .banner =
            "This program outputs data from AO CH-0 of Gannet in %d Hz.\n"
            "The size of buffer is %ld. The iteration is 10.\n\n"
            "Press any key to start the operation.\n",
        .register_failure = "Error %d trying to open Gannet\n",
        .pi = std::numbers::pi,
        .data_size = data_size,
        .trigger_word = 0,  // no trigger
        .trigger_count = 0,
        .iterations = 10,        // iterations
        .iteration_break = 400,  // second interval value
        .checked = false,
        .print_times = false,
    };
    return run_finite_output(row);
}
