// The external-trigger double-buffer design of the Plover programs:
// input channel 0 is armed, the external trigger on AFI0 starts the run, and
// every completed half is counted and, on request, written sample by sample
// to "DmaData.dat" as code and volts, until a key is pressed.
//
// Each program gives its row: the rule of its model prompt and its trigger
// words.
#pragma once

#include <cstdint>

#include "frame/frame.h"

struct ExtTriggerDbuf {
    PloverRule model_rule;
    uint32_t trigger_word;  // PRL_AI_Config trigger-control word
    uint32_t count_word;    // PRL_AI_Config count word (the delay)
    int16_t* ai_buf;        // first half, 4000 samples
    int16_t* ai_buf2;       // second half, 4000 samples
};

// Runs the program; the result is main's return value.
int run_ext_trigger_dbuf(const ExtTriggerDbuf& row);
