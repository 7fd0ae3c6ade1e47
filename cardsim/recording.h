// The output recording: when PRLIO_SIM_RECORD names a file, every code that
// an analog output channel is driven with goes there, in order, one line
// each:
//
//   <simulated seconds> <model> <card number> <channel> <code>
//
// e.g. "0.164000000 Fulmar 0 0 2047": the simulated time at which the code
// took effect, in seconds since the library was loaded; the card; the
// channel; the code as given (a code beyond 0..4095 drives the nearest end).
// The codes of one update of several channels share their time and come in
// channel-list order.
//
// The file is opened for appending when the library is loaded (made if it is
// not there), so that the runs of several programs with the same setting all
// stay in it.  Each run begins its part with two "# " lines, the run's
// description as in the call trace and the column heading:
//
//   # ao-single-value (pid 4242) started 2026-12-18T18:40:12+00:00
//   # time_s model number channel code
//
// and, when runs of several processes write to the file at once, both lines
// come again before each stretch of a run's lines that follows another
// run's (see RunLog in cardsim/trace.h).  A file that cannot be opened is
// reported once on standard error.  Lines are gathered in memory and written
// out, whole lines at a time, when 64 KiB are gathered, when a timed output
// ends, is cleared or is stopped by the release of its card, when the process
// ends, and at the latest one second after a code was recorded, so that a
// process killed on the spot loses at most its last second of codes.
#pragma once

#include <cstdint>

#include "cardsim/card.h"

namespace cardsim {

// The first line of every recording (without its line end); a file signal
// that begins with it is read as a recording.
constexpr const char* kRecordingHeading = "# time_s model number channel code";

// True when a recording file is named, or expectations watch the outputs:
// every code is then wanted (engines may skip work otherwise).
bool recording();

// One code driven on an output channel at simulated time `at`.
void record_output(const Card& card, int channel, uint16_t code, Ticks at);

// Writes out what is buffered.
void flush_recording();

}  // namespace cardsim
