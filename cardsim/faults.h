// Fault injection: a configured call fails with the configured status after
// `skip` successful calls, `count` times (0: for ever), and does nothing else.
// A rule may name the cards it is for (model, number); its calls are counted
// card by card, so that on each card it applies to the same calls fail.
// The rules are the configuration's, and those a test arms while it runs
// (prlio/sim.h), which come after them.
#pragma once

#include <optional>

#include "cardsim/config.h"
#include "cardsim/expect.h"

namespace cardsim {

// True when there are fault rules (the configuration's or armed ones).
bool faults_configured();

// The status the call `name` on `card` (as call_card gives it) must fail
// with now, if a fault rule says so.  Counts the call against every rule
// for that name and card.
std::optional<int> take_fault(const char* name, const CallCard& card);

// Adds a rule after the others, counted from now.
void arm_fault(const FaultRule& rule);
// Drops every rule, the configuration's too.
void clear_faults();
// Starts again from the rules of `cfg` (a configuration put in force), with
// no call counted.
void reset_faults(const Config& cfg);

}  // namespace cardsim
