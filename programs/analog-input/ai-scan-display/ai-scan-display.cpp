// Acquires 1000 scans of channels 0 to 3 of a Kestrel/Lapwing card in one call and shows the first 240 in pages of 20.
//
// A straight program: main makes its library calls in order, top to bottom.
#include <cstdint>
#include <cstdio>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"

static int16_t ai_buf[4000];  // 1000 scans of channels 0, 1, 2, 3

// The program's own conversion: the code taken as signed, times 2^-15, times 10.
static double code_volts(int16_t code) { return code * 0.000030517578125 * 10.0; }

// Shows scans 0 to 239, four channels a line, twenty lines a page, with a key
// press after every page.
static void show_channel_data(const int16_t* buf) {
    printf(" >>>>>>>>>>>>>>> the first 100 valid scans  <<<<<<<<<<<<<<< \n");
    printf("                Ch0              Ch1             Ch2             Ch3\n");
    for (int page = 0; page < 12; ++page) {
        for (int scan = 20 * page; scan < 20 * page + 20; ++scan) {
            const int16_t* s = buf + 4 * scan;
            printf(
                " input value :  %04x(%4.2fV)     %04x(%4.2fV)    %04x(%4.2fV)     %04x(%4.2fV)\n",
                static_cast<unsigned>(static_cast<uint16_t>(s[0])), code_volts(s[0]),
                static_cast<unsigned>(static_cast<uint16_t>(s[1])), code_volts(s[1]),
                static_cast<unsigned>(static_cast<uint16_t>(s[2])), code_volts(s[2]),
                static_cast<unsigned>(static_cast<uint16_t>(s[3])), code_volts(s[3]));
        }
        printf("Press any key for the continued data...\n");
        getch();
    }
}

int main() {
    console_start();
    printf("This program inputs %d scans from CH-0 to CH-%d of Kestrel/Lapwing in %d Hz.\n", 1000,
           3, 25000);
    uint16_t type = select_plover_model(PloverRule::OneSelectsLapwing, 0);
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(type, number, "Register_Card error=%d");
    if (registered < 0) return -1;
    uint16_t card = static_cast<uint16_t>(registered);

    PRL_Status err = PRL_AI_CH_Config(card, PRL_ALL_CHANNELS, PRL_AI_RANGE_BIP_10V);
    if (err != 0) return call_failed("PRL_AI_CH_Config error=%d", err, -1, card);
    err = PRL_AI_Config(card, 0, 0, 0, 0, 0, 1);
    if (err != 0) return call_failed("PRL_AI_Config error=%d", err, -1, card);
    uint16_t buf_id = 0;
    err = PRL_AI_ContBufferSetup(card, ai_buf, 4000, &buf_id);
    if (err != 0) return call_failed("PRL_AI_ContBufferSetup error=%d", err, -1, card);
    // 1000 scans of channels 0 to 3: a scan every 1600 ticks (25 000 scans a
    // second), the channels 400 ticks apart; returns when all are in.
    err = PRL_AI_ContScanChannels(card, 3, buf_id, 1000, 1600, 400, PRL_SYNCH_OP);
    if (err != 0) return call_failed("AI_ContScanChannels error=%d", err, -1, card);

    show_channel_data(ai_buf);
    release_card(card);
    pause_before_exit(1);
    return 0;
}
