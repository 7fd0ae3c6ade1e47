// Runs the auto-calibration of a Fulmar card and prints its AD and DA calibration errors.
#include "auto_calibration.h"

int main() {
    const FulmarGannetRow row = {PRL_CARD_FULMAR, Fulmar_Acquire_AD_Error, Fulmar_Acquire_DA_Error};
    return run_fulmar_gannet_calibration(row);
}
