// The auto-calibration programs: run the card library's calibration of all
// analog input and output paths of one card, then print the calibration
// errors it reports, with four decimals.
//
// Fulmar and Gannet are one design and differ only in their row: the
// card-type code and the two readouts.  The Plover program has a
// design of its own and shares the calibration step.
#pragma once

#include <cstdint>

#include "prlio/prlio.h"

// The start key, the waiting line, PRL_DB_Auto_Calibration_ALL with its
// message (the program goes on after a failure) and the line of equals signs.
void run_auto_calibration(uint16_t card);

// The readouts of the Fulmar and Gannet cards.
struct FulmarGannetRow {
    uint16_t card_type;
    PRL_Status (*ad_error)(uint16_t card, float* gain, float* bipolar_offset,
                           float* unipolar_offset, float* high_gain_bipolar_offset);
    // Writes the OFFSET first, the GAIN second.
    PRL_Status (*da_error)(uint16_t card, uint16_t channel, uint16_t polarity, float* offset,
                           float* gain);
};

// Runs the Fulmar/Gannet program; the result is main's return value.
int run_fulmar_gannet_calibration(const FulmarGannetRow& row);
