// Scans input channels 0 to 3 of a Kestrel/Lapwing card and shows codes and volts in columns.
//
// Runs on the polled-input design: this file gives its row of differences, and
// run_polled_input in lib/polled_input.cpp makes the library calls; the row's
// pass converts codes with code_to_volts (lib/polled_input.cpp).
//
// One library scan per pass reads all four channels; the configuration is
// one call for every channel.
#include <cstdio>

#include "frame/frame.h"
#include "polled_input.h"
#include "prlio/prlio.h"

static const uint16_t channels[4] = {0, 1, 2, 3};

static bool scan_pass(uint16_t card) {
    uint16_t raw[4] = {0, 0, 0, 0};
    PRL_Status err = PRL_AI_ScanReadChannels(card, 4, channels, raw);
    if (err != 0) return call_failed("PRL_AI_ScanReadChannels error=%d", err, false);
    double volts[4];
    for (int i = 0; i < 4; ++i) volts[i] = code_to_volts(static_cast<int16_t>(raw[i]));
    printf("                Ch0       Ch1       Ch2       Ch3\n");
    printf(" input value :  %04x      %04x      %04x      %04x\n", raw[0], raw[1], raw[2], raw[3]);
    printf("     voltage :  %.2f      %.2f      %.2f      %.2f\n\n", volts[0], volts[1], volts[2],
           volts[3]);
    return true;
}

int main() {
    const PolledInput row = {
        .banner = "This program inputs data from CH-0 to CH-3 of Kestrel/Lapwing.",
        .success_line = nullptr,
        .config_channel = PRL_ALL_CHANNELS,
        .pass = scan_pass,
        .stop_prompt = "\n\n\n\n\n                    press and hold ANY key to stop ",
    };
    return run_polled_input(row);
}
