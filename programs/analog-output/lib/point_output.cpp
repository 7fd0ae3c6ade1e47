#include "point_output.h"

#include <unistd.h>
#include <cmath>
#include <cstdio>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"

namespace {

const char kRange[] = "-10v ~ +10v";

// The voltage typed at the prompt, read with " %f".  An entry that is not a
// number, or whose code would not fit a 32-bit integer (nan, inf, 1e30), is
// dropped with the rest of its line and asked for again: nothing is written
// for it.  False at the end of input.
bool read_voltage(const char* reprompt, float* volts) {
    for (;;) {
        float v = 0.0f;
        int got = scanf(" %f", &v);
        if (got == EOF) return false;
        if (got == 1) {
            drop_rest_of_answer();
            double code = (static_cast<double>(v) + 10.0) / 20.0 * 4095.0;
            if (std::isfinite(code) && code > -2147483649.0 && code < 2147483648.0) {
                *volts = v;
                return true;
            }
        } else {
            discard_line();
        }
        printf(reprompt, kRange);
    }
}

}  // namespace

int32_t volts_to_code(float volts) {
    return static_cast<int32_t>((static_cast<double>(volts) + 10.0) / 20.0 * 4095.0);
}

int run_point_output(const PointOutput& row) {
    console_start();
    printf("%s\n", row.banner);
    uint16_t type = select_card_type(8);
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(type, number, "Register_Card error=%d");
    if (registered < 0) return -1;
    uint16_t card = static_cast<uint16_t>(registered);

    PRL_Status err =
        PRL_AO_CH_Config(card, row.config_channel, PRL_AO_BIPOLAR, PRL_AO_REF_INTERNAL, 10.0);
    if (err != 0) return call_failed("PRL_AO_CH_Config error=%d", err, -1, card);

    const char* first_prompt = "\n Please input output Voltage value in [%s]:";
    const char* later_prompt = "\n\n Please input output Voltage value in [%s]:";
    for (bool first = true;; first = false) {
        printf(first ? first_prompt : later_prompt, kRange);
        float volts = 0.0f;
        if (!read_voltage(first_prompt, &volts)) {
            // No more input will come: end as a key read at the end of
            // input does, with the card released.
            fputs("EOF error!", stderr);
            release_card(card);
            return 4;
        }
        int32_t code = volts_to_code(volts);
        if (!row.write(card, volts, code)) {
            release_card(card);
            return -1;
        }
        unsigned shown =
            row.code_shown_signed
                ? static_cast<unsigned>(static_cast<int32_t>(static_cast<int16_t>(code)))
                : static_cast<unsigned>(static_cast<uint16_t>(code));
        printf(row.result_format, static_cast<double>(volts), shown);
        printf("\n");
        usleep(500000);
        printf("                 press (C)ontinue or Quit :");
        int key = getch();
        if (key != 'c' && key != 'C') break;
    }
    release_card(card);
    return row.quit_status;
}
