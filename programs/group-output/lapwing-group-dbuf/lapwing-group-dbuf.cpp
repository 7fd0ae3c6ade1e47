// Plays double-buffered waveforms on channels 0 and 4 of a Lapwing, refilled in signal-handler-shaped callbacks.
#include "group_dbuf.h"
#include "prlio/prlio.h"

int main() {
    const GroupDbuf row = {
        PRL_CARD_LAPWING,
        "Error %d trying to open Lapwing\n",
        4,
        PRL_AO_GROUP_AB,
        CallbackForm::Plain,
    };
    return run_group_dbuf(row);
}
