// Captures one block of channel 0 of a Kestrel/Lapwing card a counted delay after an analog trigger, and shows it paged.
#include "paged_capture.h"

int main() {
    const PagedCapture row = {
        "This program inputs %d scans from CH-0 of Kestrel/Lapwing in %d Hz.\n",
        100000,
        " The Trigger source is set on FIRST AI channel in channel-gain queue\n"
        " Input the Delay Couter Source on AFI1 ( pin-21 ) \n\n\n",
        PloverRule::ZeroSelectsKestrel,
        true,
        16, 9, 10,  // delay of 10 edges on AFI1 after an analog trigger
        false,
        800, 400,
        "\n\n\nStart Data Conversion by External Analog Trigger Signal",
    };
    return run_paged_capture(row);
}
