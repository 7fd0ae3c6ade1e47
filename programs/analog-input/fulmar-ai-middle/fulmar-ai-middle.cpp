// Captures channel 0 of a Fulmar card around an external trigger (middle-trigger mode) and stores it as volts in Fulmard.txt.
//
// Runs on the middle-trigger capture design: this file gives its row of differences,
// and run_middle_capture in lib/middle_capture.cpp makes the library calls.
#include "middle_capture.h"
#include "prlio/prlio.h"

int main() {
    const MiddleCapture row = {
        .card_type = PRL_CARD_FULMAR,
        .title = "Fulmar Single Buffered DMA with Middle Trigger Mode",
        .file_name = "Fulmard.txt",
    };
    return run_middle_capture(row);
}
