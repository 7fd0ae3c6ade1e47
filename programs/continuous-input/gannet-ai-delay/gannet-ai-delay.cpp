// Gannet double-buffered input of channel 0 begun 1000 scans after an external trigger, halves stored as volts in Gannetd.txt by a worker thread.
//
// Runs on the threaded double-buffer design: this file gives its row of differences,
// and run_threaded_dbuf in lib/threaded_dbuf.cpp makes the library calls.
//
// The delay trigger on the external trigger input: conversion begins 1000 scans
// after the trigger and goes on until a key is pressed.
#include <cstdint>

#include "prlio/prlio.h"
#include "threaded_dbuf.h"

// Scan and sample interval in ticks of the 40 MHz timebase.
static int samp_intrv = 4000;
// The text data file, created in the working directory.
static char file_name[] = "Gannetd.txt";
// The two halves of the circular buffer; the card is told 4000 samples each.
static int16_t ai_buf[4000];
static int16_t ai_buf2[4000];

int main() {
    const ThreadedDbuf row = {
        .card_type = PRL_CARD_GANNET,
        .title = "Gannet Double Buffered DMA with Delay Trigger Mode",
        .file_title_newlines = 2,
        .banner =
            "This program inputs data from CH-0 of Gannet#%d in %d Hz by\n"
            "double-buffer mode, and store data to file '%s'. The size of circular\n"
            "buffer is %ld. It will not stop until you press a key.\n"
            " Start data aquisition with trigger signal on Pin-7 of Connector 2\n"
            "\n",
        .banner_names_channel = false,
        .banner_rate = 10000,
        .samp_intrv = &samp_intrv,
        .file_name = file_name,
        .ai_buf = ai_buf,
        .ai_buf2 = ai_buf2,
        .trigger_word = PRL_AI_TRG_DLY_IN_SCANS | PRL_AI_TRGMOD_DELAY | PRL_AI_TRGSRC_EXTD,
        .count_word = 1000,
        .level_step = AnalogLevelStep::None,
        .level_high = 0,
        .thread_message = " Cannot create the thread",
        .release_before_thread_message = true,
        .about = false,
        .show_clear_report = false,
    };
    return run_threaded_dbuf(row);
}
