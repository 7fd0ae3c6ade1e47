// Replays a sine wave on AO CH-0 on every external trigger, without limit, and reports each trigger from a callback.
//
// A straight program: main makes its library calls in order, top to bottom, and
// the event handlers above it make theirs as the events come; the sine table
// comes from build_sine_table (lib/wave_tables.cpp).
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"
#include "wave_tables.h"

// The waveform played on every trigger: four periods of the sine table.
static uint16_t ao_buf[4096];

// Update interval: 40 ticks of the 40 MHz timebase, one million updates a
// second.
static uint32_t samp_intrv = 40;

// The argument of both callbacks; they read the first two fields.
struct EventParam {
    uint16_t card;
    uint16_t card_type;
    uint16_t reserved;
    uint32_t count;     // samples of the waveform
    uint32_t interval;  // update interval
};
static EventParam param;

// Triggers reported so far; written by the trigger callback only.
static int32_t trgcnt = 0;
static struct timeval tv_start, tv_end;
static struct timezone tz;

// A trigger was accepted: the time, and the running count.
static void trgevt_handler(int event, void* arg) {
    const EventParam* p = static_cast<const EventParam*>(arg);
    gettimeofday(&tv_end, &tz);
    printf("trg: evt_%hd|cardtype_%hd|cardid_%hd\n", static_cast<short>(event),
           static_cast<short>(p->card_type), static_cast<short>(p->card));
    printf("trg time for DMA operation is: %lld.%06ld sec\n", static_cast<long long>(tv_end.tv_sec),
           static_cast<long>(tv_end.tv_usec));
    ++trgcnt;
    printf("trigger cnt: %ld\r", static_cast<long>(trgcnt));
}

// The output ended by itself.
static void evt_handler(int, void*) { printf("\nfinish\n"); }

int main() {
    console_start();
    tz.tz_minuteswest = 0;
    tz.tz_dsttime = 0;
    printf("This program demonstrates Infinite re-trigger DA\n");
    uint16_t type = select_card_type(8);
    int number = input_card_number(false);
    int16_t card = register_card_or_report(type, number, "Register_Card error=%d\n");
    if (card < 0) exit(1);

    build_sine_table(ao_buf, 4096, kFiveDecimalPi);

    PRL_Status err = PRL_AO_CH_Config(card, 0, PRL_AO_BIPOLAR, PRL_AO_REF_INTERNAL, 10.0);
    if (err != 0) return call_failed("PRL_AO_CH_Config error=%d\n", err, -1, card);
    // Re-triggered start on the external digital trigger, with no limit on
    // the number of triggers.
    err = PRL_AO_Config(card, 0, PRL_AO_TRG_RETRIG | PRL_AO_TRGSRC_EXTD, 0, 0, 0, 1);
    if (err != 0) return call_failed("PRL_AO_Config error=%d\n", err, -1, card);

    param.card = static_cast<uint16_t>(card);
    param.card_type = type;
    param.reserved = 0;
    param.count = 4096;
    param.interval = samp_intrv;
    PRL_AO_EventCallBackEx(card, PRL_EVT_INSTALL, PRL_AO_EVT_TRIGGER, trgevt_handler, &param);
    PRL_AO_EventCallBackEx(card, PRL_EVT_INSTALL, PRL_AO_EVT_END, evt_handler, &param);

    uint16_t buf_id = 0;
    err = PRL_AO_ContBufferSetup(card, ao_buf, 4096, &buf_id);
    if (err != 0)
        return call_failed("PRL_AO_ContBufferSetup error=%d for the 1st buffer\n", err, -1, card);

    trgcnt = 0;
    gettimeofday(&tv_start, &tz);
    printf(" Start time for DMA operation is: %lld.%06ld sec\n",
           static_cast<long long>(tv_start.tv_sec), static_cast<long>(tv_start.tv_usec));
    err = PRL_AO_ContWriteChannel(card, 0, buf_id, 4096, 2, samp_intrv,
                                  static_cast<uint16_t>(samp_intrv), PRL_ASYNCH_OP);
    if (err != 0) {
        return call_failed_reset("PRL_AO_ContWriteChannel error=%d\n", err, -1, card,
                                 PRL_AO_ContBufferReset);
    }

    printf("\n\nPress any key to stop input operation.");
    printf("\n\nData count : \n");
    // The trigger reports of the callbacks appear while the key is awaited.
    getch();

    uint32_t count = 0;
    PRL_AO_AsyncClear(card, &count, PRL_AO_STOP_END_OF_PASS);
    usleep(1000);
    PRL_AO_EventCallBackEx(card, PRL_EVT_REMOVE, PRL_AO_EVT_TRIGGER, NULL, NULL);
    PRL_AO_EventCallBackEx(card, PRL_EVT_REMOVE, PRL_AO_EVT_END, NULL, NULL);
    release_card(card);
    pause_before_exit(3);
    return 0;
}
