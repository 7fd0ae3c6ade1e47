// The signal generators that feed the analog inputs.
#pragma once

#include <cstdint>

#include "cardsim/config.h"

namespace cardsim {

// The value of a signal at simulated time `t` seconds.  Every shape but the
// square starts at its offset and rises; noise is drawn from `seed` and
// `key` (card, channel) and the moment, so that it is the same run to run.
// A file signal gives the value its file holds `start` seconds on from `t`.
double signal_value(const SignalRule& s, double t, uint64_t seed, uint64_t key);

}  // namespace cardsim
