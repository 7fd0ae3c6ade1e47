// Plays one interleaved buffer on all output channels of a Kestrel/Lapwing by DMA and prints the start and end times.
//
// Runs on the group waveform design: this file gives its row of differences,
// and run_group_waveform in lib/group_waveform.cpp makes the library calls; its
// own steps fill the table with group_tables::sine_and_sawtooth
// (lib/group_tables.h).
//
// The even codes of AO_buf carry one sine period over the whole table, the
// odd codes a sawtooth; the library hands them to the channels of the group
// in turn (four on Kestrel, eight on Lapwing), 10 times.
#include <cstdio>

#include "frame/frame.h"
#include "group_tables.h"
#include "group_waveform.h"
#include "prlio/prlio.h"

static uint32_t data_size = 16384;  // codes in the buffer
static uint16_t AO_buf[16384];      // sine on the even entries, sawtooth on the odd

static void banner() {
    printf(
        "This program outputs data from AO CHs of Kestrel/Lapwing in %d Hz.\n"
        "The iteration is 10.\n\n"
        "Press any key to start the operation.\n",
        100000);
}

static bool prepare(uint16_t card, bool, const GroupLayout& layout, StartPlan* plan) {
    PRL_Status err = PRL_AO_Config(card, layout.group, 0, 0, 0, 0, 0);
    if (err != 0) return call_failed("PRL_AO_Config error=%d", err, false);
    group_tables::sine_and_sawtooth(AO_buf, data_size);
    uint16_t buffer_id = 0;
    err = PRL_AO_ContBufferSetup(card, AO_buf, data_size, &buffer_id);
    if (err != 0) return call_failed("PRL_AO_ContBufferSetup error=%d", err, false);
    plan->buffer = buffer_id;
    plan->updates = data_size / layout.count;
    return true;
}

int main() {
    const GroupWaveform row = {
        .console_start = true,
        .banner = banner,
        .register_failure = "Error %d trying to open Kestrel/Lapwing\n",
        .range_channel = PRL_ALL_CHANNELS,
        .range_failure = nullptr,
        .setup_failure = "PRL_AO_Group_Setup error=%d",
        .kestrel = {.group = PRL_AO_GROUP_A, .count = 4, .channels = {0, 1, 2, 3}},
        .lapwing = {.group = PRL_AO_GROUP_AB, .count = 8, .channels = {0, 1, 2, 3, 4, 5, 6, 7}},
        .prepare = prepare,
        .print_start_time = true,
        .end_line = true,
        .end = RunEnd::StampResetEndTime,
    };
    return run_group_waveform(row);
}
