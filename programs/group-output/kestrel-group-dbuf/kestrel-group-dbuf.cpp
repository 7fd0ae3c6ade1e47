// Plays double-buffered waveforms on channels 0 and 1 of a Kestrel, refilled in callbacks with a parameter record.
//
// Runs on the double-buffered group output design: this file gives its row of differences,
// and run_group_dbuf in lib/group_dbuf.cpp makes the library calls.
#include "group_dbuf.h"
#include "prlio/prlio.h"

int main() {
    const GroupDbuf row = {
        .card_type = PRL_CARD_KESTREL,
        .register_failure = "Error %d trying to open Kestrel\n",
        .second_channel = 1,
        .group = PRL_AO_GROUP_A,
        .form = CallbackForm::Extended,
    };
    return run_group_dbuf(row);
}
