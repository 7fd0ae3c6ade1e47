/*
 * Sets up one card for input and output on the 10 V bipolar range, then repeats write, read and
 * display until a key is hit. The row supplies the card type, the title and the function that
 * prints the four codes just read.
 */
#include "aio_poll.h"

#include <unistd.h>
#include <cstdio>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"

int run_aio_poll(const AioPoll& row) {
    uint16_t out_codes[2] = {1024, 3072};    // swapped before every write
    const uint16_t chans[4] = {0, 1, 2, 3};  // inputs read on every pass
    int16_t in_codes[4] = {0, 0, 0, 0};

    console_start();
    printf(" ******************************************************\n");
    printf("%s\n", row.title);
    printf(" *******************************************************\n\n");
    int number = input_card_number(true, 0);
    int16_t registered =
        register_card_or_report(row.card_type, number, "PRL_Register_Card Error = %d\n");
    if (registered < 0) return -1;
    // The check above leaves only values from 0 up, so the cast keeps the handle unchanged.
    uint16_t card = static_cast<uint16_t>(registered);

    PRL_AI_CH_Config(card, PRL_ALL_CHANNELS, PRL_AI_RANGE_BIP_10V);
    PRL_AO_CH_Config(card, PRL_ALL_CHANNELS, PRL_AO_BIPOLAR, PRL_AO_REF_INTERNAL, 10.0);
    printf("\n              press any key to terminate program .....\n\n");
    printf("  CH-1        Ch-2        CH-3        CH-4    \n");
    printf(" -------------------------------------------- \n\n");
    for (;;) {
        // Swapping first means pass one writes 3072, 1024 and pass two 1024, 3072.
        uint16_t swap = out_codes[0];
        out_codes[0] = out_codes[1];
        out_codes[1] = swap;
        PRL_AO_SimuWriteChannel(card, 2, out_codes);
        PRL_AI_SimuReadChannel(card, 4, chans, in_codes);
        row.status_line(in_codes);
        usleep(50000);
        // Tested after the pass, so at least one write and read always happen.
        if (kb_hit()) break;
    }
    release_card(card);
    // Moves off the status line, which a row's function may redraw with a carriage return and no
    // newline.
    printf("\n");
    return 0;
}
