// Captures 4096 samples of channel 0 of a Gannet card after an external trigger while it drives the synchronisation bus, and stores them as volts in Gannetd.txt.
//
// Runs on the synchronisation-bus capture design: this file gives its row of differences,
// and run_ssi_capture in lib/ssi_capture.cpp makes the library calls.
#include "prlio/prlio.h"
#include "ssi_capture.h"

int main() {
    const SsiCapture row = {
        .card_type = PRL_CARD_GANNET,
        .title = "Gannet SSI Source",
        .trigger_word = PRL_AI_TRGSRC_EXTD,
        .file_name = "Gannetd.txt",
    };
    return run_ssi_capture(row);
}
