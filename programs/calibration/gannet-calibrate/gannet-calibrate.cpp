// Runs the auto-calibration of a Gannet card and prints its AD and DA calibration errors.
#include "auto_calibration.h"

int main() {
    const FulmarGannetRow row = {PRL_CARD_GANNET, Gannet_Acquire_AD_Error, Gannet_Acquire_DA_Error};
    return run_fulmar_gannet_calibration(row);
}
