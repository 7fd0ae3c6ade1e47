// The finite waveform-output design: play the sine table on AO CH-0 from a
// buffer that the library transfers to the card, a fixed number of times,
// wait until the library reports the output stopped, and finish.  Each
// program gives its row: model, banner, pi, buffer size, trigger control,
// iterations, whether it checks its calls and whether it prints times.
#pragma once

#include <cstdint>

struct FiniteOutput {
    bool model_menu;               // the 8-row model menu, or a fixed model
    uint16_t fixed_type;           // card-type code without a menu
    const char* banner;            // printf format: the rate (%d), data_size (%ld)
    const char* register_failure;  // printf format of a failed registration
    double pi;                     // pi taken in the sine table
    int32_t data_size;             // samples handed to the library
    uint32_t trigger_word;         // PRL_AO_Config: trigger control
    uint32_t trigger_count;        //                re-trigger count
    uint32_t iterations;           // passes through the buffer
    uint16_t iteration_break;      // second interval value of the start call
    bool checked;                  // the calls up to the start are checked
    bool print_times;              // wall-clock time before the start and after the end
};

// Runs the program; the result is main's return value.
int run_finite_output(const FiniteOutput& row);
