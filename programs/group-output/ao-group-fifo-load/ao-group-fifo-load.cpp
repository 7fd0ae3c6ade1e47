// Loads a sine (and on Lapwing a sawtooth for the upper channels) into the on-board FIFOs and plays them on all channels.
//
// Runs on the group waveform design: this file gives its row of differences,
// and run_group_waveform in lib/group_waveform.cpp makes the library calls; its
// own steps fill the tables with group_tables::sine_add_before and
// group_tables::sawtooth (lib/group_tables.h).
//
// Kestrel: the sine buffer goes to the FIFO of group A and plays on channels
// 0 to 3.  Lapwing: the sine goes to the FIFO of side A, the sawtooth to
// that of side B, and group AB plays channels 0 to 7.  Each channel of a side
// takes every fourth code of its FIFO.
#include <cstdio>

#include "frame/frame.h"
#include "group_tables.h"
#include "group_waveform.h"
#include "prlio/prlio.h"

static uint32_t data_size = 8192;  // codes in each buffer
static uint16_t AO_buf[8192];      // one-period sine
static uint16_t AO_buf2[8192];     // sawtooth (Lapwing only)

static void banner() {
    printf(
        "This program outputs data from AO CHs of Kestrel/Lapwing in %d Hz.\n"
        "The size of buffer is %ld. The iteration is 10.\n\n"
        "Press any key to start the operation.\n",
        100000, static_cast<long>(data_size));
}

static bool prepare(uint16_t card, bool lapwing, const GroupLayout&, StartPlan* plan) {
    group_tables::sine_add_before(AO_buf, data_size, 0.000244140625);

    uint16_t buffer_id = 0;
    PRL_Status err = PRL_AO_ContBufferSetup(card, AO_buf, data_size, &buffer_id);
    if (err != 0) return call_failed("PRL_AO_ContBufferSetup error=%d", err, false);
    err = PRL_AO_Group_FIFOLoad(card, PRL_AO_GROUP_A, buffer_id, data_size);
    if (err != 0) {
        report_status("PRL_AO_Group_FIFOLoad Error %d \n", err);
        PRL_AO_ContBufferReset(card);
        return false;
    }
    if (!lapwing) {
        PRL_AO_Config(card, PRL_AO_GROUP_A, 0, 0, 0, 0, 0);
    } else {
        group_tables::sawtooth(AO_buf2, data_size);
        uint16_t buffer_id2 = 0;
        err = PRL_AO_ContBufferSetup(card, AO_buf2, data_size, &buffer_id2);
        if (err != 0) {
            report_status("PRL_AO_ContBufferSetup#1 Error %d \n", err);
            PRL_AO_ContBufferReset(card);
            return false;
        }
        err = PRL_AO_Group_FIFOLoad(card, PRL_AO_GROUP_B, buffer_id2, data_size);
        if (err != 0) {
            report_status("PRL_AO_Group_FIFOLoad Error %d \n", err);
            PRL_AO_ContBufferReset(card);
            return false;
        }
        err = PRL_AO_Config(card, PRL_AO_GROUP_AB, 0, 0, 0, 0, 0);
        if (err != 0) {
            report_status("PRL_AO_Config Error %d \n", err);
            PRL_AO_ContBufferReset(card);
            return false;
        }
    }
    plan->buffer = PRL_AO_FIFO_BUFFER;
    plan->updates = 0;
    plan->fifo_codes = lapwing ? 2 * data_size : data_size;
    return true;
}

int main() {
    const GroupWaveform row = {
        .console_start = true,
        .banner = banner,
        .register_failure = "Error %d trying to open Kestrel/Lapwing\n",
        .range_channel = PRL_ALL_CHANNELS,
        .range_failure = "PRL_AO_CH_Config error=%d",
        .setup_failure = "PRL_AO_Group_Setup error=%d",
        .kestrel = {.group = PRL_AO_GROUP_A, .count = 4, .channels = {0, 1, 2, 3}},
        .lapwing = {.group = PRL_AO_GROUP_AB, .count = 8, .channels = {0, 1, 2, 3, 4, 5, 6, 7}},
        .prepare = prepare,
        .print_start_time = false,
        .end_line = false,
        .end = RunEnd::StampResetElapsed,
    };
    return run_group_waveform(row);
}
