// Captures 4096 samples of channel 0 of a Fulmar card while it drives the synchronisation bus, and stores them as volts in Fulmard.txt.
#include "prlio/prlio.h"
#include "ssi_capture.h"

int main() {
    const SsiCapture row = {
        PRL_CARD_FULMAR,
        "Fulmar SSI Source",
        0,  // no trigger: the block starts at once
        "Fulmard.txt",
    };
    return run_ssi_capture(row);
}
