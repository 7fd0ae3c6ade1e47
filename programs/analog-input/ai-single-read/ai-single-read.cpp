// Reads input channel 0 of a Kestrel/Lapwing card as a code and as volts, five times a second.
//
// Runs on the polled-input design: this file gives its row of differences, and
// run_polled_input in lib/polled_input.cpp makes the library calls; the row's
// pass converts codes with code_to_volts (lib/polled_input.cpp).
//
// Each pass reads the raw converter code, which the program turns into volts
// itself, and then asks the library for the volts directly, so that the two
// conversions can be compared.
#include <cstdio>

#include "frame/frame.h"
#include "polled_input.h"
#include "prlio/prlio.h"

static bool read_pass(uint16_t card) {
    int16_t raw = 0;
    PRL_Status err = PRL_AI_ReadChannel(card, 0, &raw);
    if (err != 0) return call_failed("PRL_AI_ReadChannel error=%d", err, false);
    double volts = code_to_volts(raw);
    printf("Get AI Hexadecimal value and transform to voltage :\n");
    printf(" CH%d:\n", 0);
    printf("      input value :  0x%03x\n", static_cast<unsigned>(static_cast<uint16_t>(raw)));
    printf("          voltage :  %.4f\n", volts);

    err = PRL_AI_VReadChannel(card, 0, &volts);
    if (err != 0) return call_failed("PRL_AI_VReadChannel error=%d", err, false);
    printf("\nGet AI voltage directly:\n");
    printf(" CH%d:\n", 0);
    printf("          voltage :  %.4f\n", volts);
    return true;
}

int main() {
    const PolledInput row = {
        .banner = "This program inputs data from AD CH-0 of Kestrel/Lapwing.",
        .success_line = "Register_Card successful",
        .config_channel = 0,
        .pass = read_pass,
        .stop_prompt = "\n\n\n\n\n             press Any Key to stop ",
    };
    return run_polled_input(row);
}
