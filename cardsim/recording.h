// The output recording: when PRLIO_SIM_RECORD names a file, every code that
// an analog output channel is driven with goes there, in order, one line
// each:
//
//   <simulated seconds> <model> <card number> <channel> <code>
//
// e.g. "0.164000000 Fulmar 0 0 2047".  The first line is a "#" heading.  The
// file is written through a buffer and flushed when a card is released, when
// an operation ends and when the process ends.
#pragma once

#include <cstdint>

#include "cardsim/card.h"

namespace cardsim {

// True when a recording file is named (engines may skip work otherwise).
bool recording();

// One code driven on an output channel at simulated time `at`.
void record_output(const Card& card, int channel, uint16_t code, Ticks at);

// Writes out what is buffered.
void flush_recording();

}  // namespace cardsim
