// Plays a sine on channel 0 of a Kestrel/Lapwing from the FIFO on two delayed external triggers.
//
// Runs on the group waveform design: this file gives its row of differences,
// and run_group_waveform in lib/group_waveform.cpp makes the library calls; its
// own steps fill the table with group_tables::sine_add_before
// (lib/group_tables.h).
//
// The output configuration asks for a delay counted on the AFI1 input and a
// re-trigger limit of 2: on each of two triggers, 100 edges later, the FIFO
// plays 10 times; then the group finishes.
#include <cstdio>

#include "frame/frame.h"
#include "group_tables.h"
#include "group_waveform.h"
#include "prlio/prlio.h"

static uint32_t data_size = 4096;  // codes in the buffer
static uint16_t AO_buf[4096];      // four-period sine

static void banner() {
    printf(
        "This program outputs data from AO CHs in %d Hz.\n"
        "The size of buffer is %ld. The iteration is 2.\n\n"
        "Press any key to start the operation.\n\n",
        100000, static_cast<long>(data_size));
    printf("This program demonstrates Double Buffered DA\n\n");
}

static bool prepare(uint16_t card, bool, const GroupLayout&, StartPlan* plan) {
    PRL_Status err = PRL_AO_Config(card, PRL_AO_CFG_DLY_EXTSRC,
                                   PRL_AO_TRG_RETRIG | PRL_AO_TRGMOD_DELAY | PRL_AO_TRGSRC_EXTD, 2,
                                   100, 0, 0);
    if (err != 0) return call_failed("PRL_AO_Config Error %d \n", err, false);
    group_tables::sine_add_before(AO_buf, data_size, 0.001953125);
    uint16_t buffer_id = 0;
    err = PRL_AO_ContBufferSetup(card, AO_buf, data_size, &buffer_id);
    if (err != 0) return call_failed("PRL_AO_ContBufferSetup Error %d \n", err, false);
    err = PRL_AO_Group_FIFOLoad(card, PRL_AO_GROUP_A, buffer_id, data_size);
    if (err != 0) {
        report_status("PRL_AO_Group_FIFOLoad Error %d \n", err);
        PRL_AO_ContBufferReset(card);
        return false;
    }
    plan->buffer = PRL_AO_FIFO_BUFFER;
    plan->updates = 0;
    plan->fifo_codes = data_size;
    return true;
}

int main() {
    const GroupWaveform row = {
        .console_start = true,
        .banner = banner,
        .register_failure = "Error %d trying to open Kestrel/Lapwing\n",
        .range_channel = 0,
        .range_failure = "PRL_AO_CH_Config Error %d \n",
        .setup_failure = "PRL_AO_Group_Setup Error %d \n",
        .kestrel = {.group = PRL_AO_GROUP_A, .count = 1, .channels = {0, 4}},
        .lapwing = {.group = PRL_AO_GROUP_A, .count = 1, .channels = {0, 4}},
        .prepare = prepare,
        .print_start_time = true,
        .end_line = false,
        .end = RunEnd::ResetStampEndTime,
    };
    return run_group_waveform(row);
}
