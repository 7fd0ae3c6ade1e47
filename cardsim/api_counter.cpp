// The general-purpose timer/counter.
//
// Not carried out yet: each call is checked and traced, and answers
// PRL_ERR_NOT_SUPPORTED.
#include "cardsim/api.h"

using namespace cardsim;

extern "C" {

PRL_Status PRL_GCTR_Reset(uint16_t card, uint16_t counter) {
    return entry("PRL_GCTR_Reset", not_supported, card, counter);
}

PRL_Status PRL_GCTR_Setup(uint16_t card, uint16_t counter, uint16_t mode, uint16_t srcCtrl, uint16_t polarity, uint16_t count1, uint16_t count2) {
    return entry("PRL_GCTR_Setup", not_supported, card, counter, mode, srcCtrl, polarity, count1, count2);
}

PRL_Status PRL_GCTR_Control(uint16_t card, uint16_t counter, uint16_t param, uint16_t value) {
    return entry("PRL_GCTR_Control", not_supported, card, counter, param, value);
}

PRL_Status PRL_GCTR_Read(uint16_t card, uint16_t counter, uint32_t *value) {
    return entry("PRL_GCTR_Read", not_supported, card, counter, value);
}

PRL_Status PRL_GCTR_Status(uint16_t card, uint16_t counter, uint16_t *status) {
    return entry("PRL_GCTR_Status", not_supported, card, counter, status);
}

}  // extern "C"
