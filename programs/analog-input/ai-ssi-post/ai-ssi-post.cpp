// Captures one block of channel 0 of a Kestrel/Lapwing card while it drives its conversion clock on the synchronisation bus, and shows it paged.
//
// Runs on the single-block capture design: this file gives its row of differences,
// and run_paged_capture in lib/paged_capture.cpp makes the library calls.
#include "paged_capture.h"

int main() {
    const PagedCapture row = {
        .banner = "This program inputs %d scans from CH-0 of Fulmar/Gannet in %d Hz.\n",
        .rate = 10000,
        .hints = nullptr,
        .rule = PloverRule::OneSelectsLapwing,
        .aio_config = false,
        .config_word = 0,
        .trigger_word = 0,
        .delay_count = 0,  // no trigger: conversion starts at the start call
        .ssi_source = true,
        .scan_interval = 4000,
        .samp_interval = 4000,
        .start_line = nullptr,
    };
    return run_paged_capture(row);
}
