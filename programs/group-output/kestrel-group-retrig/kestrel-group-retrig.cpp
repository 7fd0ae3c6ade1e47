// Replays a sine on channels 0 and 1 of a Kestrel on every external trigger and reports each trigger.
//
// Runs on the re-triggered group output design: this file gives its row of differences,
// and run_group_retrig in lib/group_retrig.cpp makes the library calls.
#include "group_retrig.h"
#include "prlio/prlio.h"

int main() {
    const GroupRetrig row = {
        .card_type = PRL_CARD_KESTREL,
        .register_failure = "Error %d trying to open Kestrel\n",
        .second_channel = 1,
        .group = PRL_AO_GROUP_A,
        .trigger_event = PRL_AO_EVT_TRIGGER,
    };
    return run_group_retrig(row);
}
