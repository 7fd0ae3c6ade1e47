// Auto-calibration and the calibration error readouts.
//
// Not carried out yet: each call is checked and traced, and answers
// PRL_ERR_NOT_SUPPORTED.
#include "cardsim/api.h"

using namespace cardsim;

extern "C" {

PRL_Status PRL_DB_Auto_Calibration_ALL(uint16_t card) {
    return entry("PRL_DB_Auto_Calibration_ALL", not_supported, card);
}

PRL_Status Fulmar_Acquire_AD_Error(uint16_t card, float *gainErr, float *bipolarOffsetErr, float *unipolarOffsetErr, float *highGainBipolarOffsetErr) {
    return entry("Fulmar_Acquire_AD_Error", not_supported, card, gainErr, bipolarOffsetErr, unipolarOffsetErr, highGainBipolarOffsetErr);
}

PRL_Status Fulmar_Acquire_DA_Error(uint16_t card, uint16_t channel, uint16_t polarity, float *offsetErr, float *gainErr) {
    return entry("Fulmar_Acquire_DA_Error", not_supported, card, channel, polarity, offsetErr, gainErr);
}

PRL_Status Gannet_Acquire_AD_Error(uint16_t card, float *gainErr, float *bipolarOffsetErr, float *unipolarOffsetErr, float *highGainBipolarOffsetErr) {
    return entry("Gannet_Acquire_AD_Error", not_supported, card, gainErr, bipolarOffsetErr, unipolarOffsetErr, highGainBipolarOffsetErr);
}

PRL_Status Gannet_Acquire_DA_Error(uint16_t card, uint16_t channel, uint16_t polarity, float *offsetErr, float *gainErr) {
    return entry("Gannet_Acquire_DA_Error", not_supported, card, channel, polarity, offsetErr, gainErr);
}

PRL_Status Plover_Acquire_AD_Error(uint16_t card, uint16_t setting, float *gainErr, float *offsetErr) {
    return entry("Plover_Acquire_AD_Error", not_supported, card, setting, gainErr, offsetErr);
}

PRL_Status Plover_Acquire_DA_Error(uint16_t card, uint16_t channel, uint16_t polarity, float *gainErr, float *offsetErr) {
    return entry("Plover_Acquire_DA_Error", not_supported, card, channel, polarity, gainErr, offsetErr);
}

}  // extern "C"
