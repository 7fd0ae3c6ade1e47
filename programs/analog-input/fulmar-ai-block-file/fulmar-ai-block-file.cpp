// Acquires 1000 scans of channels 0 to 3 of a Fulmar card in one call that also stores them in Fulmard.dat.
#include "block_file.h"
#include "prlio/prlio.h"

int main() {
    const BlockFile row = {
        PRL_CARD_FULMAR,
        "Fulmar",
        80,         // sample interval; the scan interval is four times it
        "Fulmard",  // the library writes Fulmard.dat
    };
    return run_block_file(row);
}
