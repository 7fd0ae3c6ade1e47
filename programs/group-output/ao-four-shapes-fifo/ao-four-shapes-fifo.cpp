// Plays four shapes on a Kestrel/Lapwing output group from the on-board FIFO, composed by the library.
//
// Runs on the group waveform design: this file gives its row of differences,
// and run_group_waveform in lib/group_waveform.cpp makes the library calls; its
// banner and tables come from four_shapes_banner and four_shapes
// (lib/four_shapes.cpp).
//
// Kestrel: channels 0 and 1 (group A) play the fast sine and the triangle;
// Lapwing: channels 0, 1, 4 and 5 (group AB) also the square and the slow
// sine.  The library interleaves the per-channel tables into AO_buf, which is
// loaded into the FIFO and played 10 times at 100000 updates a second.
#include <cstdio>

#include "four_shapes.h"
#include "frame/frame.h"
#include "group_waveform.h"
#include "prlio/prlio.h"

static uint16_t AO_buf[16384];  // the composed buffer: n x 4096 codes

static bool prepare(uint16_t card, bool lapwing, const GroupLayout& layout, StartPlan* plan) {
    const uint16_t* const* patterns = four_shapes(lapwing);
    const uint32_t size = layout.count * 4096u;

    PRL_Status err = PRL_AO_ContBufferComposeAll(card, layout.group, 4096, AO_buf, patterns,
                                                 PRL_AO_COMPOSE_FIFO);
    if (err != 0) {
        report_status("PRL_AO_ContBufferComposeAll Error %d \n", err);
        PRL_AO_ContBufferReset(card);
        return false;
    }
    uint16_t buffer_id = 0;
    err = PRL_AO_ContBufferSetup(card, AO_buf, size, &buffer_id);
    if (err != 0) {
        report_status("PRL_AO_ContBuffersetup Error %d \n", err);
        PRL_AO_ContBufferReset(card);
        return false;
    }
    err = PRL_AO_Group_FIFOLoad(card, layout.group, buffer_id, size);
    if (err != 0) {
        report_status("PRL_AO_Group_FIFOLoad Error %d \n", err);
        PRL_AO_ContBufferReset(card);
        return false;
    }
    err = PRL_AO_Config(card, layout.group, 0, 0, 0, 0, 0);
    if (err != 0) {
        report_status("PRL_AO_Config Error %d \n", err);
        PRL_AO_ContBufferReset(card);
        return false;
    }
    plan->buffer = PRL_AO_FIFO_BUFFER;
    plan->updates = 0;
    plan->fifo_codes = size;
    return true;
}

int main() {
    const GroupWaveform row = {
        .console_start = true,
        .banner = four_shapes_banner,
        .register_failure = "Error %d trying to open Kestrel/Lapwing\n",
        .range_channel = PRL_ALL_CHANNELS,
        .range_failure = "PRL_AO_CH_Config error=%d",
        .setup_failure = "PRL_AO_Group_Setup error=%d",
        .kestrel = {.group = PRL_AO_GROUP_A, .count = 2, .channels = {0, 1, 4, 5}},
        .lapwing = {.group = PRL_AO_GROUP_AB, .count = 4, .channels = {0, 1, 4, 5}},
        .prepare = prepare,
        .print_start_time = false,
        .end_line = false,
        .end = RunEnd::StampResetElapsed,
    };
    return run_group_waveform(row);
}
