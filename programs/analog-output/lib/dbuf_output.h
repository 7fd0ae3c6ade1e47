// The double-buffered waveform-output design: two halves of 4096 codes play
// without end, and each half is refilled as soon as the library reports it
// played, so that the output runs sine, sine, triangle, triangle, sine, ...
// until a key is pressed.  Each program gives its row: model, banner, pi,
// channels and start call, progress line, failure messages and exit codes.
#pragma once

#include <cstdint>

struct DbufOutput {
    bool model_menu;         // the 8-row model menu, or a fixed model
    uint16_t fixed_type;     // card-type code without a menu
    const char* banner;      // printf format with the channel (%d), or nullptr
    double pi;               // pi taken in the sine table
    bool two_channels;       // DA0 and DA1 through one multi-channel start
    const char* progress;    // printf format of the running sample total (%lld)
    bool failure_line_ends;  // the failure messages end with a line end
    bool exit_on_register;   // a failed registration calls exit(1), else returns -9
    // What main returns after a failed step (the registration aside).
    int config_failure;  // PRL_AO_Config
    int mode_failure;    // PRL_AO_AsyncDblBufferMode
    int setup_failure;   // either buffer setup
    int start_failure;   // the start call
    int pause_kind;      // exit pause at the end
};

// Runs the program; the result is main's return value.
int run_dbuf_output(const DbufOutput& row);
