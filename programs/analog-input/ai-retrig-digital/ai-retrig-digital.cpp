// Acquires a block of channel 0 on every trigger edge the program writes to digital port 0, then shows it paged.
//
// A straight program: main makes its library calls in order, top to bottom; the
// block is shown by show_channel_data (lib/paged_display.cpp).
//
// The card re-arms after each block.  The polling loop asks whether a
// triggered block is ready and, every tenth pass, writes a new rising edge to
// bit 0 of port 0, which the connector wiring feeds to the trigger input.
// A key ends the loop; the first scans are then shown page by page.
#include <cstdio>
#include <cstdlib>

#include "conio/conio.h"
#include "frame/frame.h"
#include "paged_display.h"
#include "prlio/prlio.h"

constexpr int N = 1000;  // samples per triggered block; the length of each buffer

static int16_t card = -1;    // card handle
static uint16_t ai_buf[N];   // the buffer every block is stored in, and shown
static uint16_t ai_buf2[N];  // second acquisition buffer

// Writes a rising edge (0, then 1) to digital port 0.
static void trigger_edge() {
    PRL_DO_WritePort(card, PRL_PORT_A, 0);
    PRL_DO_WritePort(card, PRL_PORT_A, 1);
    printf("trigger signal is generated\n");
}

int main() {
    PRL_Status err;
    uint16_t buf_id = 0;
    uint32_t ready = 0;
    uint32_t stopped = 0;
    uint16_t ready_count = 0;
    uint32_t passes = 0;
    uint32_t startPos = 0;
    uint32_t count = 0;

    console_start();
    printf("This program inputs %d scans from CH-0 in %d Hz.\n", N, 100000);
    uint16_t type = select_card_type(12, 1);
    int number = input_card_number(false);
    card = register_card_or_report(type, number, "Register_Card error=%d");
    if (card < 0) return -1;

    err = PRL_AI_CH_Config(card, 0, PRL_AI_RANGE_BIP_10V);
    if (err != 0) return call_failed("PRL_AI_CH_Config error=%d", err, -1, card);
    // Re-trigger on the external digital input, one block per trigger, no limit.
    err = PRL_AI_Config(card, 0, 130, 0, 0, 0, 1);
    if (err != 0) return call_failed("PRL_AI_Config error=%d", err, -1, card);
    err = PRL_AI_ContBufferSetup(card, ai_buf, N, &buf_id);
    if (err != 0) return call_failed("PRL_AI_ContBufferSetup error=%d", err, -1, card);
    err = PRL_AI_ContBufferSetup(card, ai_buf2, N, &buf_id);
    if (err != 0) exit(call_failed("PRL_AI_ContBufferSetup2 error=%d", err, 1, card));
    printf(
        "\n\n\nStart Data Conversion by External Digital Trigger Signal.\n"
        "The times of Re-TRIGGER is %d.\n",
        0);
    err = PRL_AI_ContReadChannel(card, 0, buf_id, N, 400, 400, PRL_ASYNCH_OP);
    if (err != 0) {
        return call_failed_reset("PRL_AI_ContReadChannel error=%d", err, -1, card,
                                 PRL_AI_ContBufferReset);
    }

    PRL_DIO_PortConfig(card, PRL_PORT_A, PRL_DIO_OUTPUT);
    trigger_edge();
    for (;;) {
        ready = 0;
        PRL_AI_AsyncReTrigNextReady(card, &ready, &stopped, &ready_count);
        if (ready) printf("ready Count: %d\n", ready_count);
        ++passes;
        if (passes % 10 == 0) trigger_edge();
        if (kb_hit()) break;
    }

    PRL_AI_AsyncClear(card, &startPos, &count);
    printf("\n\nTotal %ld input data.\n", static_cast<long>(count));
    show_channel_data(ai_buf, N, static_cast<uint16_t>(startPos), N, [](uint16_t sample) {
        double volts = 0;
        PRL_AI_VoltScale(card, 1, static_cast<int16_t>(sample), &volts);
        return volts;
    });
    release_card(card);
    pause_before_exit(1);
    return 0;
}
