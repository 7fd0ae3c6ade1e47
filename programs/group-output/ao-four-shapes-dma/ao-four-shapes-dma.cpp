// Plays four shapes on a Kestrel/Lapwing output group straight from memory by DMA, composed by the library.
//
// Runs on the group waveform design: this file gives its row of differences,
// and run_group_waveform in lib/group_waveform.cpp makes the library calls; its
// banner and tables come from four_shapes_banner and four_shapes
// (lib/four_shapes.cpp).
//
// The tables and channels of the FIFO program: Kestrel plays the fast sine
// and the triangle on channels 0 and 1 (group A), Lapwing also the square and
// the slow sine on channels 4 and 5 (group AB); the library transfers AO_buf
// to the card while it plays, 4096 updates per channel, 10 times.
#include <cstdio>

#include "four_shapes.h"
#include "frame/frame.h"
#include "group_waveform.h"
#include "prlio/prlio.h"

static uint16_t AO_buf[16384];  // the composed buffer: n x 4096 codes

static bool prepare(uint16_t card, bool lapwing, const GroupLayout& layout, StartPlan* plan) {
    const uint16_t* const* patterns = four_shapes(lapwing);

    PRL_Status err =
        PRL_AO_ContBufferComposeAll(card, layout.group, 4096, AO_buf, patterns, PRL_AO_COMPOSE_DMA);
    if (err != 0) return call_failed("PRL_AO_ContBufferComposeAll Error %d \n", err, false);
    uint16_t buffer_id = 0;
    err = PRL_AO_ContBufferSetup(card, AO_buf, layout.count * 4096u, &buffer_id);
    if (err != 0) return call_failed("PRL_AO_ContBufferSetup Error %d \n", err, false);
    err = PRL_AO_Config(card, layout.group, 0, 0, 0, 0, 0);
    if (err != 0) {
        report_status("PRL_AO_Config Error %d \n", err);
        PRL_AO_ContBufferReset(card);
        return false;
    }
    plan->buffer = buffer_id;
    plan->updates = 4096;
    return true;
}

int main() {
    const GroupWaveform row = {
        .console_start = true,
        .banner = four_shapes_banner,
        .register_failure = "Error %d trying to open Kestrel/Lapwing\n",
        .range_channel = PRL_ALL_CHANNELS,
        .range_failure = " PRL_AO_CH_Config Error %d\n",
        .setup_failure = nullptr,
        .kestrel = {.group = PRL_AO_GROUP_A, .count = 2, .channels = {0, 1, 4, 5}},
        .lapwing = {.group = PRL_AO_GROUP_AB, .count = 4, .channels = {0, 1, 4, 5}},
        .prepare = prepare,
        .print_start_time = false,
        .end_line = false,
        .end = RunEnd::StampResetElapsed,
    };
    return run_group_waveform(row);
}
