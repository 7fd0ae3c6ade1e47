// Replays a sine on channels 0 and 4 of a Lapwing on every external trigger and reports each trigger.
#include "group_retrig.h"
#include "prlio/prlio.h"

int main() {
    const GroupRetrig row = {
        PRL_CARD_LAPWING,
        "Error %d trying to open Lapwing\n",
        4,
        PRL_AO_GROUP_AB,
        PRL_AO_EVT_TRIGGER_AB,
    };
    return run_group_retrig(row);
}
