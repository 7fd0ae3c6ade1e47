#include "block_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "prlio/prlio.h"

namespace {

// Run parameters.
int32_t read_count = 4000;  // samples in the block, all channels together
uint16_t channel = 3;       // last channel of a scan: channels 0 to 3
uint16_t range = 1;         // range code of every channel: +-10 V

int16_t ai_buf[4000];  // the transfer buffer handed to the library

}  // namespace

int run_block_file(const BlockFile& row) {
    console_start();
    printf(
        "This program inputs %ld data from CH-0 to CH-%d of %s in %d Hz, and\n"
        "store data to file '%s.dat'.\nPlease press any key to start the operation.\n",
        static_cast<long>(read_count), channel, row.model, 125000, row.file_name);
    // The ENTER that ends the card number is the key that starts the run.
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(row.card_type, number, "Register_Card error=%d");
    if (registered < 0) return -1;
    uint16_t card = static_cast<uint16_t>(registered);

    // Always these four channels; a bad configuration shows in a later call.
    for (uint16_t i = 0; i < 4; ++i) PRL_AI_CH_Config(card, i, range);
    PRL_AI_Config(card, 0, 0, 0, 0, 0, 1);

    uint16_t buf_id = 0;
    PRL_Status err = PRL_AI_ContBufferSetup(card, ai_buf, 4000, &buf_id);
    if (err != 0) return call_failed("AI_ContBufferSetup error=%d", err, -2, card);

    uint32_t scans = static_cast<uint32_t>(read_count) / (channel + 1u);
    uint32_t scan_interval = (channel + 1u) * row.samp_interval;
    errno = 0;
    err = PRL_AI_ContScanChannelsToFile(card, channel, buf_id, row.file_name, scans, scan_interval,
                                        row.samp_interval, PRL_SYNCH_OP);
    if (err != 0) {
        // The library could not create or write the data file: its name and
        // the system's reason, which the library leaves in errno, go to
        // standard error before the call's own failure line.
        if (err == PRL_ERR_FILE && errno != 0)
            fprintf(stderr, "%s.dat: %s\n", row.file_name, strerror(errno));
        return call_failed("AI_ContScanChannels error=%d", err, -3, card);
    }

    release_card(card);
    printf("\n\nThe input data is already stored in file '%s.dat'.\n", row.file_name);
    pause_before_exit(5);
    return 0;
}
