/*
 * Registers and configures the card once, then repeats the row's pass until a key is found or a
 * read fails; both ends release the card.
 */
#include "polled_input.h"

#include <unistd.h>
#include <cstdio>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"

double code_to_volts(int16_t code) {
    // Code 16384 gives 5 V, -32768 gives -10 V, and the highest code, 32767, stays just under 10
    // V.
    const float step = 0.000030517578125f;  // 2^-15
    const float full_scale = 10.0f;
    return code * step * full_scale;
}

int run_polled_input(const PolledInput& row) {
    console_start();
    printf("%s\n", row.banner);
    uint16_t type = select_plover_model(PloverRule::ZeroSelectsKestrel, 0);
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(type, number, "Register_Card error=%d");
    if (registered < 0) return -1;
    uint16_t card = static_cast<uint16_t>(registered);
    if (row.success_line) printf("%s\n", row.success_line);

    PRL_Status err = PRL_AI_CH_Config(card, row.config_channel, PRL_AI_RANGE_BIP_10V);
    if (err != 0) return call_failed("PRL_AI_CH_Config error=%d", err, -1, card);
    for (;;) {
        clear_screen();
        if (!row.pass(card)) {
            release_card(card);
            return -1;
        }
        printf("%s\n", row.stop_prompt);
        usleep(200000);
        // The key is tested after the pass and the 0.2 s pause, so at least one pass is attempted.
        if (kb_hit()) break;
    }
    release_card(card);
    return 0;
}
