// Acquires a block of channel 0 on every outside trigger, counting the blocks in a trigger-event callback, then shows it paged.
//
// A straight program: main makes its library calls in order, top to bottom, and
// the event handlers above it make theirs as the events come; the block is
// shown by show_channel_data (lib/paged_display.cpp).
//
// The card re-arms after each block.  The library calls trgevt_handler for
// each trigger it accepts; the handler time-stamps it and asks whether the
// block of an earlier trigger is complete.  The main program only waits for
// the key that stops the acquisition.
#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "conio/conio.h"
#include "frame/frame.h"
#include "paged_display.h"
#include "prlio/prlio.h"

constexpr int N = 10000;  // samples per triggered block; the length of each buffer

static int16_t card = -1;               // card handle
static uint16_t ai_buf[N];              // the buffer every block is stored in, and shown
static uint16_t ai_buf2[N];             // second acquisition buffer
static uint32_t startPos = 0;           // first valid sample, from the stop
static uint32_t count = 0;              // samples of the block under way, from the stop
static std::atomic<uint32_t> times{0};  // completed blocks seen by the trigger handler
static PRL_EventRecord param;           // handed back to both handlers
static struct timeval tv_start;         // when the acquisition was started

// Trigger event: time-stamps the trigger and counts the block that is ready.
static void trgevt_handler(int event, void* arg) {
    const PRL_EventRecord* rec = static_cast<const PRL_EventRecord*>(arg);
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    printf("trg: evt_%hd|cardtype_%hd|cardid_%hd\n", static_cast<short>(event),
           static_cast<short>(rec->cardType), static_cast<short>(rec->card));
    printf("trg time for DMA operation is: %lld.%06ld sec\n", static_cast<long long>(tv.tv_sec),
           static_cast<long>(tv.tv_usec));
    uint32_t ready = 0;
    uint32_t stopped = 0;
    uint16_t index = 0;
    PRL_AI_AsyncReTrigNextReady(card, &ready, &stopped, &index);
    if (ready) {
        printf("ready buffer index: %d\n", index);
        ++times;
    }
}

// End event: the acquisition ended by itself.
static void evt_handler(int, void*) { printf("\nfinish\n"); }

int main() {
    PRL_Status err;
    uint16_t buf_id = 0;

    console_start();
    printf("This program inputs %d scans from CH-0 in %d Hz.\n", N, 100000);
    uint16_t type = select_card_type(12, 1);
    int number = input_card_number(false);
    card = register_card_or_report(type, number, "Register_Card error=%d");
    if (card < 0) return -1;

    err = PRL_AI_CH_Config(card, 0, PRL_AI_RANGE_BIP_10V);
    if (err != 0) return call_failed("PRL_AI_CH_Config error=%d", err, -1, card);
    // Re-trigger on the external trigger input, one block per trigger, no limit.
    err = PRL_AI_Config(card, 0, 130, 0, 0, 0, 1);
    if (err != 0) return call_failed("PRL_AI_Config error=%d", err, -1, card);
    err = PRL_AI_ContBufferSetup(card, ai_buf, N, &buf_id);
    if (err != 0) return call_failed("PRL_AI_ContBufferSetup error=%d", err, -1, card);
    param.card = static_cast<uint16_t>(card);
    param.cardType = type;
    PRL_AI_EventCallBackEx(card, PRL_EVT_INSTALL, PRL_AI_EVT_TRIGGER, trgevt_handler, &param);
    PRL_AI_EventCallBackEx(card, PRL_EVT_INSTALL, PRL_AI_EVT_END, evt_handler, &param);
    err = PRL_AI_ContBufferSetup(card, ai_buf2, N, &buf_id);
    if (err != 0) exit(call_failed("PRL_AI_ContBufferSetup2 error=%d", err, 1, card));
    printf(
        "\n\n\nStart Data Conversion by External Analog Trigger Signal.\n"
        "The times of Re-TRIGGER is %d.\n",
        0);
    gettimeofday(&tv_start, nullptr);
    printf(" Start time for DMA operation is: %lld.%06ld sec\n",
           static_cast<long long>(tv_start.tv_sec), static_cast<long>(tv_start.tv_usec));
    err = PRL_AI_ContReadChannel(card, 0, buf_id, N, 400, 400, PRL_ASYNCH_OP);
    if (err != 0) {
        return call_failed_reset("PRL_AI_ContReadChannel error=%d", err, -1, card,
                                 PRL_AI_ContBufferReset);
    }

    printf("\n\nPress any key to stop input operation.");
    getch();

    PRL_AI_AsyncClear(card, &startPos, &count);
    // Counted in 64 bits, so that a long run cannot overflow the total.
    printf("\n\nTotal %lld input data.\n", static_cast<long long>(times.load()) * N + count);
    printf("\n\nPress any key to show data.\n");
    getch();
    PRL_AI_EventCallBackEx(card, PRL_EVT_REMOVE, PRL_AI_EVT_TRIGGER, nullptr, nullptr);
    PRL_AI_EventCallBackEx(card, PRL_EVT_REMOVE, PRL_AI_EVT_END, nullptr, nullptr);
    show_channel_data(ai_buf, N, static_cast<uint16_t>(startPos), N, [](uint16_t sample) {
        double volts = 0;
        PRL_AI_VoltScale(card, 1, static_cast<int16_t>(sample), &volts);
        return volts;
    });
    release_card(card);
    pause_before_exit(1);
    return 0;
}
