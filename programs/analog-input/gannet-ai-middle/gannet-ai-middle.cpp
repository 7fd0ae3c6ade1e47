// Captures channel 0 of a Gannet card around an external trigger (middle-trigger mode) and stores it as volts in Gannetd.txt.
#include "middle_capture.h"
#include "prlio/prlio.h"

int main() {
    const MiddleCapture row = {
        PRL_CARD_GANNET,
        "Gannet Single Buffered DMA with Middle Trigger Mode",
        "Gannetd.txt",
    };
    return run_middle_capture(row);
}
