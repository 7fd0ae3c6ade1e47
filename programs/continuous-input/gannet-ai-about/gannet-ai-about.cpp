// Gannet double-buffered input of channel 0 in about-trigger mode, halves stored as volts in Gannetd.txt by a worker thread.
//
// Runs on the threaded double-buffer design: this file gives its row of differences,
// and run_threaded_dbuf in lib/threaded_dbuf.cpp makes the library calls.
//
// The about trigger on the external trigger input: the run goes on until a
// trigger comes, then stops by itself postCount samples later.
#include <cstdint>

#include "prlio/prlio.h"
#include "threaded_dbuf.h"

// Scan and sample interval in ticks of the 40 MHz timebase.
static int samp_intrv = 8000;
// Samples acquired after the trigger before the run stops by itself.
static int postCount = 2000;
// The text data file, created in the working directory.
static char file_name[] = "Gannetd.txt";
// The two halves of the circular buffer; the card is told 4000 samples each.
static int16_t ai_buf[8000];
static int16_t ai_buf2[8000];

int main() {
    const ThreadedDbuf row = {
        .card_type = PRL_CARD_GANNET,
        .title = "Gannet Double Buffered DMA with About Trigger Mode",
        .file_title_newlines = 3,
        .banner =
            "This program inputs data from CH-%d of Gannet#%d in %d Hz by\n"
            "double-buffer mode, and store data to file '%s'. The size of circular\n"
            "buffer is %ld. \n"
            "About data acquisition with trigger signal on Pin-7 of Connector 2.\n"
            "\n",
        .banner_names_channel = true,
        .banner_rate = 1000,
        .samp_intrv = &samp_intrv,
        .file_name = file_name,
        .ai_buf = ai_buf,
        .ai_buf2 = ai_buf2,
        .trigger_word = PRL_AI_TRGMOD_ABOUT | PRL_AI_TRGSRC_EXTD,
        .count_word = static_cast<uint32_t>(postCount),
        .level_step = AnalogLevelStep::None,
        .level_high = 0,
        .thread_message = " Cannot create the Thread",
        .release_before_thread_message = false,
        .about = true,
        .show_clear_report = false,
    };
    return run_threaded_dbuf(row);
}
