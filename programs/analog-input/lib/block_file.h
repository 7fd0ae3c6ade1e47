// One finite block of 4000 samples from channels 0 to 3, acquired and
// stored in a data file by a single synchronous library call, on the Fulmar
// and Gannet cards.  The program never touches the samples: it names the
// file and waits for the call.  Each program gives its row: card model,
// banner word, sample interval and base file name.
#pragma once

#include <cstdint>

struct BlockFile {
    uint16_t card_type;      // card-type code of the fixed model
    const char* model;       // model word of the banner
    uint32_t samp_interval;  // ticks between the channels of a scan
    const char* file_name;   // base name; the library writes <file_name>.dat
};

// Runs the program; the result is main's return value.
int run_block_file(const BlockFile& row);
