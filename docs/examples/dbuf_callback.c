/* A double-buffered acquisition whose halves are taken in a callback.
 *
 * Channel 0 of Fulmar card 0 is acquired without end into two buffers of
 * HALF samples each, 20 000 samples a second.  The library calls on_half()
 * on its own thread whenever a buffer is full; the callback takes every half
 * that is ready and prints its first sample and its mean in volts.  After
 * HALVES halves the program asks for the overrun indication, clears the
 * acquisition and releases the card.
 *
 *   cc dbuf_callback.c -o dbuf-callback $(pkg-config --cflags --libs prlio)
 *   ./dbuf-callback [CARD_NUMBER]
 */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <prlio/prlio.h>

#define HALF   2000u /* samples in each of the two buffers */
#define HALVES 6     /* halves to take before stopping */

static int16_t buffers[2][HALF];

struct run {
    uint16_t card;
    atomic_int halves;  /* written by the callback, read by main */
    atomic_int failed;  /* the status of a call that failed in the callback */
};

/* Event PRL_AI_EVT_DBHALF.  One call may stand for several halves (events
 * of one kind raised while the callback is busy are merged), so it takes
 * halves until none is ready.  The order matters: the half-ready call
 * reports the next half, and only then does PRL_AI_GetActiveBuffer give
 * that half. */
static void on_half(int event, void* arg) {
    struct run* r = arg;
    (void)event;
    for (;;) {
        uint32_t ready = 0, stopped = 0, count = 0;
        int16_t* samples = NULL;
        PRL_Status err = PRL_AI_AsyncDblBufferHalfReady(r->card, &ready, &stopped);
        if (err == 0 && !ready) return;
        if (err == 0) err = PRL_AI_GetActiveBuffer(r->card, &samples, &count);
        if (err != 0) {
            atomic_store(&r->failed, err);
            return;
        }
        double sum = 0;
        for (uint32_t i = 0; i < count; ++i) sum += samples[i] * 10.0 / 32768;
        int n = atomic_fetch_add(&r->halves, 1) + 1;
        printf("half %d: buffer %d, %u samples, first %.4f V, mean %.4f V\n", n,
               samples == buffers[0] ? 0 : 1, (unsigned)count, samples[0] * 10.0 / 32768,
               sum / count);
        /* Done with it: the library may fill it again without an overrun. */
        err = PRL_AI_AsyncDblBufferHandled(r->card);
        if (err != 0) atomic_store(&r->failed, err);
    }
}

static int fail(const char* call, PRL_Status err, uint16_t card) {
    printf("%s error=%d\n", call, err);
    PRL_Release_Card(card);
    return 1;
}

int main(int argc, char** argv) {
    uint16_t number = argc > 1 ? (uint16_t)atoi(argv[1]) : 0;
    PRL_Status card = PRL_Register_Card(PRL_CARD_FULMAR, number);
    if (card < 0) {
        printf("PRL_Register_Card error=%d\n", card);
        return 1;
    }
    struct run r = {.card = (uint16_t)card};
    atomic_init(&r.halves, 0);
    atomic_init(&r.failed, 0);
    uint16_t id0, id1;
    PRL_Status err;

    if ((err = PRL_AI_CH_Config(r.card, 0, PRL_AI_RANGE_BIP_10V)) != 0)
        return fail("PRL_AI_CH_Config", err, r.card);
    if ((err = PRL_AI_Config(r.card, 0, PRL_AI_TRGSRC_SOFT, 0, 0, 0, 0)) != 0)
        return fail("PRL_AI_Config", err, r.card);
    /* Double-buffer mode before the buffers: the first two are the halves. */
    if ((err = PRL_AI_AsyncDblBufferMode(r.card, 1)) != 0)
        return fail("PRL_AI_AsyncDblBufferMode", err, r.card);
    if ((err = PRL_AI_ContBufferSetup(r.card, buffers[0], HALF, &id0)) != 0 ||
        (err = PRL_AI_ContBufferSetup(r.card, buffers[1], HALF, &id1)) != 0)
        return fail("PRL_AI_ContBufferSetup", err, r.card);
    if ((err = PRL_AI_EventCallBackEx(r.card, PRL_EVT_INSTALL, PRL_AI_EVT_DBHALF, on_half, &r)) !=
        0)
        return fail("PRL_AI_EventCallBackEx", err, r.card);
    /* 2000 ticks of 40 MHz: a sample every 50 us; HALF samples a half. */
    if ((err = PRL_AI_ContReadChannel(r.card, 0, id0, HALF, 2000, 2000, PRL_ASYNCH_OP)) != 0)
        return fail("PRL_AI_ContReadChannel", err, r.card);

    while (atomic_load(&r.halves) < HALVES && atomic_load(&r.failed) == 0) usleep(1000);

    /* The overrun indication belongs to the running acquisition: ask before
     * the clear.  After it every double-buffer call gives
     * PRL_ERR_NOT_RUNNING and leaves its out-values as they were. */
    uint16_t overrun = 0;
    if ((err = PRL_AI_AsyncDblBufferOverrun(r.card, PRL_DB_OVERRUN_QUERY, &overrun)) != 0)
        return fail("PRL_AI_AsyncDblBufferOverrun", err, r.card);
    uint32_t start = 0, count = 0;
    /* The clear waits for a callback under way; none runs after it. */
    if ((err = PRL_AI_AsyncClear(r.card, &start, &count)) != 0)
        return fail("PRL_AI_AsyncClear", err, r.card);
    printf("overrun: %u; cleared with %u samples in the half being filled\n", overrun,
           (unsigned)count);
    err = PRL_AI_AsyncDblBufferOverrun(r.card, PRL_DB_OVERRUN_QUERY, &overrun);
    printf("overrun query after the clear: %d\n", err);

    PRL_AI_EventCallBackEx(r.card, PRL_EVT_REMOVE, PRL_AI_EVT_DBHALF, NULL, NULL);
    PRL_AI_ContBufferReset(r.card);
    PRL_Release_Card(r.card);
    if (atomic_load(&r.failed) != 0) {
        printf("a call in the callback failed: error=%d\n", atomic_load(&r.failed));
        return 1;
    }
    return 0;
}
