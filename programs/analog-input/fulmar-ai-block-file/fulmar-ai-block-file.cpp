// Acquires 1000 scans of channels 0 to 3 of a Fulmar card in one call that also stores them in Fulmard.dat.
//
// Runs on the finite block-file design: this file gives its row of differences,
// and run_block_file in lib/block_file.cpp makes the library calls.
#include "block_file.h"
#include "prlio/prlio.h"

int main() {
    const BlockFile row = {
        .card_type = PRL_CARD_FULMAR,
        .model = "Fulmar",
        .samp_interval = 80,     // sample interval; the scan interval is four times it
        .file_name = "Fulmard",  // the library writes Fulmard.dat
    };
    return run_block_file(row);
}
