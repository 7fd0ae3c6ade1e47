// Analog output: timed waveform output of single channels, double-buffered
// and re-triggered, with its checks, clears and callbacks.
//
// Not carried out yet: each call is checked and traced, and answers
// PRL_ERR_NOT_SUPPORTED.
#include "cardsim/api.h"

using namespace cardsim;

extern "C" {

PRL_Status PRL_AO_ContWriteChannel(uint16_t card, uint16_t channel, uint16_t bufId, uint32_t count, uint32_t iterations, uint32_t updateInterval, uint16_t iterationBreak, uint16_t mode) {
    return entry("PRL_AO_ContWriteChannel", not_supported, card, channel, bufId, count, iterations, updateInterval, iterationBreak, mode);
}

PRL_Status PRL_AO_ContWriteMultiChannels(uint16_t card, uint16_t numChannels, const uint16_t *channels, uint16_t bufId, uint32_t count, uint32_t iterations, uint32_t updateInterval, uint16_t iterationBreak, uint16_t mode) {
    return entry("PRL_AO_ContWriteMultiChannels", not_supported, card, numChannels, channels, bufId, count, iterations, updateInterval, iterationBreak, mode);
}

PRL_Status PRL_AO_AsyncCheck(uint16_t card, uint32_t *stopped, uint32_t *count) {
    return entry("PRL_AO_AsyncCheck", not_supported, card, stopped, count);
}

PRL_Status PRL_AO_AsyncClear(uint16_t card, uint32_t *count, uint16_t stopMode) {
    return entry("PRL_AO_AsyncClear", not_supported, card, count, stopMode);
}

PRL_Status PRL_AO_AsyncDblBufferHalfReady(uint16_t card, uint32_t *halfReady) {
    return entry("PRL_AO_AsyncDblBufferHalfReady", not_supported, card, halfReady);
}

}  // extern "C"
