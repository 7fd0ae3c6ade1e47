// Analog output groups of the Kestrel and Lapwing cards: FIFO and DMA waveform
// output.
//
// Not carried out yet: each call is checked and traced, and answers
// PRL_ERR_NOT_SUPPORTED.
#include "cardsim/api.h"

using namespace cardsim;

extern "C" {

PRL_Status PRL_AO_ContBufferComposeAll(uint16_t card, uint16_t group, uint32_t countPerChannel, uint16_t *buffer, const uint16_t *const *patterns, uint16_t layout) {
    return entry("PRL_AO_ContBufferComposeAll", not_supported, card, group, countPerChannel, buffer, patterns, layout);
}

PRL_Status PRL_AO_Group_Setup(uint16_t card, uint16_t group, uint16_t numChannels, const uint16_t *channels) {
    return entry("PRL_AO_Group_Setup", not_supported, card, group, numChannels, channels);
}

PRL_Status PRL_AO_Group_FIFOLoad(uint16_t card, uint16_t group, uint32_t bufId, uint32_t count) {
    return entry("PRL_AO_Group_FIFOLoad", not_supported, card, group, bufId, count);
}

PRL_Status PRL_AO_Group_WFM_Start(uint16_t card, uint16_t group, uint32_t bufId, uint32_t bufId2, uint32_t updateCount, uint32_t iterations, uint32_t updateInterval, uint16_t start) {
    return entry("PRL_AO_Group_WFM_Start", not_supported, card, group, bufId, bufId2, updateCount, iterations, updateInterval, start);
}

PRL_Status PRL_AO_Group_WFM_AsyncCheck(uint16_t card, uint16_t group, uint8_t *finished, uint32_t *count) {
    return entry("PRL_AO_Group_WFM_AsyncCheck", not_supported, card, group, finished, count);
}

PRL_Status PRL_AO_Group_WFM_AsyncClear(uint16_t card, uint16_t group, uint32_t *count, uint16_t stopMode) {
    return entry("PRL_AO_Group_WFM_AsyncClear", not_supported, card, group, count, stopMode);
}

}  // extern "C"
