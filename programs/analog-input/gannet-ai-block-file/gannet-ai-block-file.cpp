// Acquires 1000 scans of channels 0 to 3 of a Gannet card in one call that also stores them in Gannetd.dat.
#include "block_file.h"
#include "prlio/prlio.h"

int main() {
    const BlockFile row = {
        PRL_CARD_GANNET,
        "Gannet",
        160,        // sample interval; the scan interval is four times it
        "Gannetd",  // the library writes Gannetd.dat
    };
    return run_block_file(row);
}
