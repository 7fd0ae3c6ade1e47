// Capture while the card drives the synchronisation bus, on the Fulmar and
// Gannet cards: the card is made the source of the analog input conversion
// clock on the bus, acquires one block of 4096 samples of channel 0 out of
// double-buffer mode, and the block is stored as volts in a text file.  The
// screen is neither cleared nor made unbuffered.  Each program gives its
// row: card model, title, trigger-control word and file name.
#pragma once

#include <cstdint>

struct SsiCapture {
    uint16_t card_type;     // card-type code of the fixed model
    const char* title;      // first line on the screen
    uint32_t trigger_word;  // trigger-control word of PRL_AI_Config
    const char* file_name;  // the text data file
};

// Runs the program; the result is main's return value.
int run_ssi_capture(const SsiCapture& row);
