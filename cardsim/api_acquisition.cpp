// Analog input: timed acquisition (finite, double-buffered, triggered), its
// checks, clears, callbacks and the synchronisation bus.
//
// Not carried out yet: each call is checked and traced, and answers
// PRL_ERR_NOT_SUPPORTED.
#include "cardsim/api.h"

using namespace cardsim;

extern "C" {

PRL_Status PRL_AI_Config(uint16_t card, uint16_t configWord, uint32_t triggerWord, uint32_t count1, uint32_t count2, uint32_t count3, uint16_t autoReset) {
    return entry("PRL_AI_Config", not_supported, card, configWord, triggerWord, count1, count2, count3, autoReset);
}

PRL_Status PRL_AIO_Config(uint16_t card, uint16_t timeBase, uint16_t anaTrigCtrl, uint16_t highLevel, uint16_t lowLevel) {
    return entry("PRL_AIO_Config", not_supported, card, timeBase, anaTrigCtrl, highLevel, lowLevel);
}

PRL_Status PRL_AI_AsyncDblBufferMode(uint16_t card, uint16_t enable) {
    return entry("PRL_AI_AsyncDblBufferMode", not_supported, card, enable);
}

PRL_Status PRL_AI_ContBufferSetup(uint16_t card, void *buffer, uint32_t count, uint16_t *bufId) {
    return entry("PRL_AI_ContBufferSetup", not_supported, card, buffer, count, bufId);
}

PRL_Status PRL_AI_ContBufferReset(uint16_t card) {
    return entry("PRL_AI_ContBufferReset", not_supported, card);
}

PRL_Status PRL_AI_ContReadChannel(uint16_t card, uint16_t channel, uint16_t bufId, uint32_t count, uint32_t scanInterval, uint32_t sampInterval, uint16_t mode) {
    return entry("PRL_AI_ContReadChannel", not_supported, card, channel, bufId, count, scanInterval, sampInterval, mode);
}

PRL_Status PRL_AI_ContScanChannels(uint16_t card, uint16_t lastChannel, uint16_t bufId, uint32_t scanCount, uint32_t scanInterval, uint32_t sampInterval, uint16_t mode) {
    return entry("PRL_AI_ContScanChannels", not_supported, card, lastChannel, bufId, scanCount, scanInterval, sampInterval, mode);
}

PRL_Status PRL_AI_ContReadMultiChannels(uint16_t card, uint16_t numChannels, const uint16_t *channels, uint16_t bufId, uint32_t scanCount, uint32_t scanInterval, uint32_t sampInterval, uint16_t mode) {
    return entry("PRL_AI_ContReadMultiChannels", not_supported, card, numChannels, channels, bufId, scanCount, scanInterval, sampInterval, mode);
}

PRL_Status PRL_AI_ContScanChannelsToFile(uint16_t card, uint16_t lastChannel, uint16_t bufId, const char *fileName, uint32_t scanCount, uint32_t scanInterval, uint32_t sampInterval, uint16_t mode) {
    return entry("PRL_AI_ContScanChannelsToFile", not_supported, card, lastChannel, bufId, fileName, scanCount, scanInterval, sampInterval, mode);
}

PRL_Status PRL_AI_AsyncCheck(uint16_t card, uint32_t *stopped, uint32_t *count) {
    return entry("PRL_AI_AsyncCheck", not_supported, card, stopped, count);
}

PRL_Status PRL_AI_AsyncClear(uint16_t card, uint32_t *startPos, uint32_t *count) {
    return entry("PRL_AI_AsyncClear", not_supported, card, startPos, count);
}

PRL_Status PRL_AI_AsyncDblBufferHalfReady(uint16_t card, uint32_t *halfReady, uint32_t *stopped) {
    return entry("PRL_AI_AsyncDblBufferHalfReady", not_supported, card, halfReady, stopped);
}

PRL_Status PRL_AI_AsyncDblBufferHandled(uint16_t card) {
    return entry("PRL_AI_AsyncDblBufferHandled", not_supported, card);
}

PRL_Status PRL_AI_AsyncDblBufferToFile(uint16_t card) {
    return entry("PRL_AI_AsyncDblBufferToFile", not_supported, card);
}

PRL_Status PRL_AI_AsyncDblBufferOverrun(uint16_t card, uint16_t op, uint16_t *overrun) {
    return entry("PRL_AI_AsyncDblBufferOverrun", not_supported, card, op, overrun);
}

PRL_Status PRL_AI_GetActiveBuffer(uint16_t card, int16_t **samples, uint32_t *count) {
    return entry("PRL_AI_GetActiveBuffer", not_supported, card, samples, count);
}

PRL_Status PRL_AI_AsyncReTrigNextReady(uint16_t card, uint32_t *ready, uint32_t *stopped, uint16_t *blockNumber) {
    return entry("PRL_AI_AsyncReTrigNextReady", not_supported, card, ready, stopped, blockNumber);
}

PRL_Status PRL_AI_EventCallBackEx(uint16_t card, uint16_t mode, uint16_t event, PRL_EventCallbackEx callback, void *arg) {
    return entry("PRL_AI_EventCallBackEx", not_supported, card, mode, event, callback, arg);
}

PRL_Status PRL_SSI_SourceConn(uint16_t card, uint16_t signal) {
    return entry("PRL_SSI_SourceConn", not_supported, card, signal);
}

}  // extern "C"
