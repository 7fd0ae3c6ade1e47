// Replays a sine on channels 0 and 4 of a Lapwing on every external trigger and reports each trigger.
//
// Runs on the re-triggered group output design: this file gives its row of differences,
// and run_group_retrig in lib/group_retrig.cpp makes the library calls.
#include "group_retrig.h"
#include "prlio/prlio.h"

int main() {
    const GroupRetrig row = {
        .card_type = PRL_CARD_LAPWING,
        .register_failure = "Error %d trying to open Lapwing\n",
        .second_channel = 4,
        .group = PRL_AO_GROUP_AB,
        .trigger_event = PRL_AO_EVT_TRIGGER_AB,
    };
    return run_group_retrig(row);
}
