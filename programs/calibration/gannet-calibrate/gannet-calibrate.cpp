// Runs the auto-calibration of a Gannet card and prints its AD and DA calibration errors.
//
// Runs on the auto-calibration design: this file gives its row of differences,
// and run_fulmar_gannet_calibration in lib/auto_calibration.cpp makes the library calls.
#include "auto_calibration.h"

int main() {
    const FulmarGannetRow row = {
        .card_type = PRL_CARD_GANNET,
        .ad_error = Gannet_Acquire_AD_Error,
        .da_error = Gannet_Acquire_DA_Error,
    };
    return run_fulmar_gannet_calibration(row);
}
