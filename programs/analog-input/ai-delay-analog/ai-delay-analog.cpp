// Captures one block of channel 0 of a Kestrel/Lapwing card a counted delay after an analog trigger, and shows it paged.
//
// Runs on the single-block capture design: this file gives its row of differences,
// and run_paged_capture in lib/paged_capture.cpp makes the library calls.
#include "paged_capture.h"
#include "prlio/prlio.h"

int main() {
    const PagedCapture row = {
        .banner = "This program inputs %d scans from CH-0 of Kestrel/Lapwing in %d Hz.\n",
        .rate = 100000,
        .hints =
            " The Trigger source is set on FIRST AI channel in channel-gain queue\n"
            " Input the Delay Couter Source on AFI1 ( pin-21 ) \n\n\n",
        .rule = PloverRule::ZeroSelectsKestrel,
        .aio_config = true,
        .config_word = PRL_AI_CFG_DLY_EXTSRC,
        .trigger_word = PRL_AI_TRGMOD_DELAY | PRL_AI_TRGSRC_ANALOG,
        .delay_count = 10,  // delay of 10 edges on AFI1 after an analog trigger
        .ssi_source = false,
        .scan_interval = 800,
        .samp_interval = 400,
        .start_line = "\n\n\nStart Data Conversion by External Analog Trigger Signal",
    };
    return run_paged_capture(row);
}
