// Plays sine and triangle halves on one output of a Fulmar card without end, refilling each half as it is played.
//
// Runs on the double-buffered output design: this file gives its row of differences,
// and run_dbuf_output in lib/dbuf_output.cpp makes the library calls.
#include <numbers>

#include "dbuf_output.h"
#include "prlio/prlio.h"

int main() {
    const DbufOutput row = {
        .model_menu = false,
        .fixed_type = PRL_CARD_FULMAR,
        .banner = nullptr,
        .pi = std::numbers::pi,
        .two_channels = false,
        .progress = "%lld\r",
        .failure_line_ends = false,
        .exit_on_register = false,
        .config_failure = -2,  // output configuration failed
        .mode_failure = -3,    // double-buffer mode failed
        .setup_failure = -4,   // a buffer setup failed
        .start_failure = -5,   // the start failed
        .pause_kind = 5,
    };
    return run_dbuf_output(row);
}
