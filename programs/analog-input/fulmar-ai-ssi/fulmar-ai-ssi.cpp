// Captures 4096 samples of channel 0 of a Fulmar card while it drives the synchronisation bus, and stores them as volts in Fulmard.txt.
//
// Runs on the synchronisation-bus capture design: this file gives its row of differences,
// and run_ssi_capture in lib/ssi_capture.cpp makes the library calls.
#include "prlio/prlio.h"
#include "ssi_capture.h"

int main() {
    const SsiCapture row = {
        .card_type = PRL_CARD_FULMAR,
        .title = "Fulmar SSI Source",
        .trigger_word = 0,  // no trigger: the block starts at once
        .file_name = "Fulmard.txt",
    };
    return run_ssi_capture(row);
}
