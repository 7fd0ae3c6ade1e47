// Kestrel/Lapwing double-buffered input of channel 0 begun 25 us after an external trigger, halves stored as codes and volts in DmaData.dat.
//
// Runs on the external-trigger double-buffer design: this file gives its row of differences,
// and run_ext_trigger_dbuf in lib/ext_trigger_dbuf.cpp makes the library calls.
//
// Delay trigger on the external trigger input AFI0: conversion begins 1000
// ticks after the trigger and goes on until a key is pressed.
#include <cstdint>

#include "ext_trigger_dbuf.h"
#include "prlio/prlio.h"

// The two halves of the circular buffer, 4000 samples each.
static int16_t ai_buf[4000];
static int16_t ai_buf2[4000];

int main() {
    const ExtTriggerDbuf row = {
        .model_rule = PloverRule::OneSelectsLapwing,
        .trigger_word = PRL_AI_TRGMOD_DELAY | PRL_AI_TRGSRC_EXTD,
        .count_word = 1000,  // delay in ticks
        .ai_buf = ai_buf,
        .ai_buf2 = ai_buf2,
    };
    return run_ext_trigger_dbuf(row);
}
