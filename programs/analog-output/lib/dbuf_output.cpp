#include "dbuf_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"
#include "wave_tables.h"

// The two tables and the two halves handed to the library; both halves
// start as sine.
static uint16_t pattern1[4096];  // sine
static uint16_t pattern2[4096];  // triangle
static uint16_t ao_buf[4096];
static uint16_t ao_buf2[4096];

// Update interval: 4000 ticks of the 40 MHz timebase, 10000 updates a second.
static uint32_t samp_intrv = 4000;
// Samples per half.
static int32_t out_count = 4096;
// The output channel of the one-channel programs.
static uint16_t channel = 0;

// A failure message with the row's line end.
static void report(const DbufOutput& row, const char* format, PRL_Status err) {
    report_status(format, err);
    if (row.failure_line_ends) printf("\n");
}

int run_dbuf_output(const DbufOutput& row) {
    console_start();
    if (row.banner) printf(row.banner, channel);
    uint16_t type = row.model_menu ? select_card_type(8) : row.fixed_type;
    int number = input_card_number(false);
    int16_t card = register_card_or_report(type, number, "Register_Card error=%d\n");
    if (card < 0) {
        if (row.exit_on_register) exit(1);
        return -9;
    }

    build_sine_table(pattern1, 4096, row.pi);
    build_triangle_table(pattern2);
    memcpy(ao_buf, pattern1, sizeof ao_buf);
    memcpy(ao_buf2, pattern1, sizeof ao_buf2);

    PRL_Status err = PRL_AO_CH_Config(card, row.two_channels ? PRL_ALL_CHANNELS : channel,
                                      PRL_AO_BIPOLAR, PRL_AO_REF_INTERNAL, 10.0);
    if (err != 0) {
        report(row, "PRL_AO_CH_Config error=%d", err);
        release_card(card);
        return -1;
    }
    err = PRL_AO_Config(card, 0, 0, 0, 0, 0, 1);
    if (err != 0) {
        report(row, "PRL_AO_Config error=%d", err);
        release_card(card);
        return row.config_failure;
    }
    err = PRL_AO_AsyncDblBufferMode(card, 1);
    if (err != 0) {
        report(row, "PRL_AO_DblBufferMode error=%d", err);
        release_card(card);
        return row.mode_failure;
    }
    // The id of the second setup is the one the start call is given.
    uint16_t buf_id = 0;
    err = PRL_AO_ContBufferSetup(card, ao_buf, 4096, &buf_id);
    if (err != 0) {
        report(row, "PRL_AO_ContBufferSetup error=%d for the 1st buffer", err);
        release_card(card);
        return row.setup_failure;
    }
    err = PRL_AO_ContBufferSetup(card, ao_buf2, 4096, &buf_id);
    if (err != 0) {
        report(row, "PRL_AO_ContBufferSetup error=%d for the 2nd buffer", err);
        if (row.two_channels) PRL_AO_ContBufferReset(card);
        release_card(card);
        return row.setup_failure;
    }
    if (row.two_channels) {
        // Each half holds 2048 updates of DA0 and DA1 together.
        const uint16_t chans[2] = {0, 1};
        err = PRL_AO_ContWriteMultiChannels(card, 2, chans, buf_id, 2048, 2, samp_intrv, 1,
                                            PRL_ASYNCH_OP);
        if (err != 0) {
            report(row, "PRL_AO_ContWriteMultiChannels error=%d", err);
            PRL_AO_ContBufferReset(card);
            release_card(card);
            return row.start_failure;
        }
    } else {
        err = PRL_AO_ContWriteChannel(card, channel, buf_id, static_cast<uint32_t>(out_count), 0,
                                      samp_intrv, static_cast<uint16_t>(samp_intrv), PRL_ASYNCH_OP);
        if (err != 0) {
            release_card(card);
            report(row, "PRL_AO_ContWriteChannel error=%d", err);
            return row.start_failure;
        }
    }

    printf("\n\nPress any key to stop input operation.");
    printf("\n\nData count : \n");

    // The refill loop.  The halves come back played strictly in turn, first
    // buffer first, so the refill count alone says which half to refill: the
    // one just played is the one that plays after the other.  A key ends the
    // loop, also one pressed while a half is awaited.
    long long total = 0;  // 64 bits in every build: a long run passes 2^31
    for (unsigned n = 0;; ++n) {
        uint32_t half_ready = 0;
        WaitResult got = wait_or_key(
            [&](bool& done) {
                PRL_Status status = PRL_AO_AsyncDblBufferHalfReady(card, &half_ready);
                done = half_ready != 0;
                return status;
            },
            &err);
        if (got == WaitResult::Failed) {
            report(row, "PRL_AO_AsyncDblBufferHalfReady error=%d", err);
            uint32_t count = 0;
            PRL_AO_AsyncClear(card, &count, PRL_AO_STOP_NOW);
            release_card(card);
            return row.start_failure;
        }
        if (got == WaitResult::Key) break;
        switch (n % 4) {
            case 0: memcpy(ao_buf, pattern2, sizeof ao_buf); break;
            case 1: memcpy(ao_buf2, pattern2, sizeof ao_buf2); break;
            case 2: memcpy(ao_buf, pattern1, sizeof ao_buf); break;
            case 3: memcpy(ao_buf2, pattern1, sizeof ao_buf2); break;
        }
        total += 4096;
        printf(row.progress, total);
        if (kb_hit()) break;
    }

    uint32_t count = 0;
    PRL_AO_AsyncClear(card, &count, PRL_AO_STOP_NOW);
    release_card(card);
    pause_before_exit(row.pause_kind);
    return 0;
}
