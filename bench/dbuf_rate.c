/* A double-buffered acquisition of input 0 of a Fulmar card at 1 000 000
 * samples a second, each half taken in a callback (half-ready, active
 * buffer, the mean of its samples, handled), for SECONDS of real time: the
 * C side of what bench/python_dbuf.py measures (its Python twin is there).
 *
 *   dbuf-rate SECONDS     prints: halves taken, overruns seen */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <prlio/prlio.h>

enum { kHalf = 50000 }; /* 20 halves a second */

static int16_t halves[2][kHalf];
static volatile long taken = 0;
static volatile double mean = 0;

static void on_half(int event, void* arg) {
    uint16_t card = *(uint16_t*)arg;
    uint32_t ready = 0, stopped = 0, count = 0;
    int16_t* samples = NULL;
    (void)event;
    if (PRL_AI_AsyncDblBufferHalfReady(card, &ready, &stopped) != 0 || !ready) return;
    if (PRL_AI_GetActiveBuffer(card, &samples, &count) == 0 && samples) {
        long sum = 0;
        for (uint32_t i = 0; i < count; ++i) sum += samples[i];
        mean = (double)sum / count;
    }
    PRL_AI_AsyncDblBufferHandled(card);
    ++taken;
}

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 5.0;
    /* The defaults, with the card held against this process only, so that
     * the measure runs beside anything that holds the same card; the
     * configuration is read at the first call. */
    char config[64];
    snprintf(config, sizeof config, "/tmp/prlio-dbuf-rate-%ld.toml", (long)getpid());
    FILE* f = fopen(config, "w");
    if (f) {
        fputs("claims = \"process\"\n", f);
        fclose(f);
        setenv("PRLIO_SIM_CONFIG", config, 1);
    }
    PRL_Status h = PRL_Register_Card(PRL_CARD_FULMAR, 0);
    if (f) remove(config);
    if (h < 0) {
        fprintf(stderr, "PRL_Register_Card error=%d\n", h);
        return 1;
    }
    uint16_t card = (uint16_t)h, id = 0;
    PRL_AI_CH_Config(card, 0, PRL_AI_RANGE_BIP_10V);
    PRL_AI_Config(card, 0, 0, 0, 0, 0, 1);
    PRL_AI_AsyncDblBufferMode(card, 1);
    PRL_AI_ContBufferSetup(card, halves[0], kHalf, &id);
    PRL_AI_ContBufferSetup(card, halves[1], kHalf, &id);
    PRL_AI_EventCallBackEx(card, PRL_EVT_INSTALL, PRL_AI_EVT_DBHALF, on_half, &card);
    PRL_Status err = PRL_AI_ContReadChannel(card, 0, 0, kHalf, 40, 40, PRL_ASYNCH_OP);
    if (err != 0) {
        fprintf(stderr, "PRL_AI_ContReadChannel error=%d\n", err);
        return 1;
    }
    struct timespec pause = {(time_t)seconds, (long)((seconds - (time_t)seconds) * 1e9)};
    nanosleep(&pause, NULL);
    uint16_t overrun = 0;
    PRL_AI_AsyncDblBufferOverrun(card, PRL_DB_OVERRUN_QUERY, &overrun);
    uint32_t pos = 0, count = 0;
    PRL_AI_AsyncClear(card, &pos, &count);
    PRL_Release_Card(card);
    printf("%ld %u\n", taken, (unsigned)overrun);
    return 0;
}
