// Plays a sine on channel 0 of a Kestrel/Lapwing from the on-board FIFO and prints the start and end times.
//
// Runs on the group waveform design: this file gives its row of differences,
// and run_group_waveform in lib/group_waveform.cpp makes the library calls; its
// own steps fill the table with group_tables::sine_add_before
// (lib/group_tables.h).
//
// Standard output keeps its line buffering and the screen is not cleared.
#include <cstdio>

#include "frame/frame.h"
#include "group_tables.h"
#include "group_waveform.h"
#include "prlio/prlio.h"

static uint32_t data_size = 8192;  // codes in the buffer
static uint16_t AO_buf[8192];      // eight-period sine

static void banner() {
    printf(
        "This program outputs data from AO CH-0 of Kestrel/Lapwing in %d Hz.\n"
        "The size of buffer is %ld. The iteration is 10.\n\n"
        "Press any key to start the operation.\n",
        100000, static_cast<long>(data_size));
}

static bool prepare(uint16_t card, bool, const GroupLayout&, StartPlan* plan) {
    PRL_Status err = PRL_AO_Config(card, PRL_AO_GROUP_A, 0, 0, 0, 0, 0);
    if (err != 0) return call_failed("PRL_AO_Config Error %d \n", err, false);
    group_tables::sine_add_before(AO_buf, data_size, 0.001953125);
    uint16_t buffer_id = 0;
    err = PRL_AO_ContBufferSetup(card, AO_buf, data_size, &buffer_id);
    if (err != 0) return call_failed("PRL_AO_ContBufferSetup Error %d \n", err, false);
    err = PRL_AO_Group_FIFOLoad(card, PRL_AO_GROUP_A, buffer_id, data_size);
    if (err != 0) return call_failed("PRL_AO_Group_FIFOLoad Error %d \n", err, false);
    plan->buffer = PRL_AO_FIFO_BUFFER;
    plan->updates = 0;
    plan->fifo_codes = data_size;
    return true;
}

int main() {
    const GroupWaveform row = {
        .console_start = false,
        .banner = banner,
        .register_failure = "PRL_Register_Card Error: %d\n",
        .range_channel = 0,
        .range_failure = "PRL_AO_CH_Config Error %d \n",
        .setup_failure = "PRL_AO_Group_Setup Error %d \n",
        .kestrel = {.group = PRL_AO_GROUP_A, .count = 1, .channels = {0}},
        .lapwing = {.group = PRL_AO_GROUP_A, .count = 1, .channels = {0}},
        .prepare = prepare,
        .print_start_time = true,
        .end_line = false,
        .end = RunEnd::StampEndTimeReset,
    };
    return run_group_waveform(row);
}
