// Captures channel 0 of a Fulmar card around an external trigger (middle-trigger mode) and stores it as volts in Fulmard.txt.
#include "middle_capture.h"
#include "prlio/prlio.h"

int main() {
    const MiddleCapture row = {
        PRL_CARD_FULMAR,
        "Fulmar Single Buffered DMA with Middle Trigger Mode",
        "Fulmard.txt",
    };
    return run_middle_capture(row);
}
