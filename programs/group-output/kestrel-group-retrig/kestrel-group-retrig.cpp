// Replays a sine on channels 0 and 1 of a Kestrel on every external trigger and reports each trigger.
#include "group_retrig.h"
#include "prlio/prlio.h"

int main() {
    const GroupRetrig row = {
        PRL_CARD_KESTREL,
        "Error %d trying to open Kestrel\n",
        1,
        PRL_AO_GROUP_A,
        PRL_AO_EVT_TRIGGER,
    };
    return run_group_retrig(row);
}
