// Plays sine and triangle halves on DA0 and DA1 without end, refilling each half as it is played, until a key.
//
// Runs on the double-buffered output design: this file gives its row of differences,
// and run_dbuf_output in lib/dbuf_output.cpp makes the library calls.
#include "dbuf_output.h"
#include "wave_tables.h"

int main() {
    const DbufOutput row = {
        .model_menu = true,
        .fixed_type = 0,
        .banner = "This program demonstrates Double Buffered DA\n",
        .pi = kFiveDecimalPi,
        .two_channels = true,
        .progress = "count: %lld\r",
        .failure_line_ends = true,
        .exit_on_register = true,
        .config_failure = -1,  // output configuration failed
        .mode_failure = -1,    // double-buffer mode failed
        .setup_failure = -1,   // a buffer setup failed
        .start_failure = -1,   // the start failed
        .pause_kind = 1,
    };
    return run_dbuf_output(row);
}
