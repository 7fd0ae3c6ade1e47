// The re-triggered group output design of the Plover pair: two channels of
// one group play a sine buffer twice on every external trigger; the card
// calls back on each trigger, and the callback shows the event and a trigger
// count from 0.  A key ends the run.  Each program gives its row: model,
// channels, group and trigger event.
#pragma once

#include <cstdint>

struct GroupRetrig {
    uint16_t card_type;            // the fixed model's card-type code
    const char* register_failure;  // printf format of a failed registration
    uint16_t second_channel;       // the group's second channel (the first is 0)
    uint16_t group;                // group number of the two channels
    uint16_t trigger_event;        // the group's trigger event: 4 (A) or 6 (AB)
};

// Runs the program; the result is main's return value.
int run_group_retrig(const GroupRetrig& row);
