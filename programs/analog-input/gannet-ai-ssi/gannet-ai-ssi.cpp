// Captures 4096 samples of channel 0 of a Gannet card after an external trigger while it drives the synchronisation bus, and stores them as volts in Gannetd.txt.
#include "prlio/prlio.h"
#include "ssi_capture.h"

int main() {
    const SsiCapture row = {
        PRL_CARD_GANNET,
        "Gannet SSI Source",
        2,  // post trigger on the external trigger input
        "Gannetd.txt",
    };
    return run_ssi_capture(row);
}
