// The single-block capture of the Plover pair: acquire one block of
// up to 4000 samples of channel 0, wait for it by polling, report how many
// samples were taken and show them paged.  Each program gives its row: the
// banner, the model rule, the trigger set-up and the intervals.
#pragma once

#include <cstdint>

#include "frame/frame.h"

struct PagedCapture {
    const char* banner;      // printf format taking the scan count and the rate
    int rate;                // rate shown in the banner
    const char* hints;       // lines printed after the banner, or nullptr
    PloverRule rule;         // how the card-type answer selects the model
    bool aio_config;         // set the analog trigger with PRL_AIO_Config
    uint16_t config_word;    // PRL_AI_Config configuration word
    uint32_t trigger_word;   // PRL_AI_Config trigger-control word
    uint32_t delay_count;    // PRL_AI_Config first count
    bool ssi_source;         // drive the AI conversion clock on the SSI bus
    uint32_t scan_interval;  // ticks between scans
    uint32_t samp_interval;  // ticks between samples of a scan
    const char* start_line;  // printed once the acquisition runs, or nullptr
};

// Runs the program; the result is main's return value.
int run_paged_capture(const PagedCapture& row);
