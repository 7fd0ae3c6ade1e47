// Plays double-buffered waveforms on channels 0 and 1 of a Kestrel, refilled in callbacks with a parameter record.
#include "group_dbuf.h"
#include "prlio/prlio.h"

int main() {
    const GroupDbuf row = {
        PRL_CARD_KESTREL,
        "Error %d trying to open Kestrel\n",
        1,
        PRL_AO_GROUP_A,
        CallbackForm::Extended,
    };
    return run_group_dbuf(row);
}
