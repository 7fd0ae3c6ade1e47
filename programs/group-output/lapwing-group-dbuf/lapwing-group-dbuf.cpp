// Plays double-buffered waveforms on channels 0 and 4 of a Lapwing, refilled in signal-handler-shaped callbacks.
//
// Runs on the double-buffered group output design: this file gives its row of differences,
// and run_group_dbuf in lib/group_dbuf.cpp makes the library calls.
#include "group_dbuf.h"
#include "prlio/prlio.h"

int main() {
    const GroupDbuf row = {
        .card_type = PRL_CARD_LAPWING,
        .register_failure = "Error %d trying to open Lapwing\n",
        .second_channel = 4,
        .group = PRL_AO_GROUP_AB,
        .form = CallbackForm::Plain,
    };
    return run_group_dbuf(row);
}
