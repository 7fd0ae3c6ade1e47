// Analog input: timed acquisition (finite, double-buffered, triggered,
// re-triggered), its checks, clears and callbacks, and the synchronisation
// bus.  Each call is a checked entry into the card's acquisition engine
// (cardsim/acquisition.h).
#include <vector>

#include "cardsim/acquisition.h"
#include "cardsim/api.h"

using namespace cardsim;

namespace {

// Runs `work(engine, card)` on the card's acquisition engine.
template <class Work>
int16_t with_engine(uint16_t handle, Work&& work) {
    return with_card(handle, [&](Card& c) -> int16_t { return work(acquisition(c), c); });
}

// A check call: when it has nothing new it naps, with the card's lock
// released, until the next thing the engine has due (at most kNapLimit), so
// that back-to-back polling costs little.
template <class Work>
int16_t polled(uint16_t handle, Work&& work) {
    return with_engine(handle, [&](Acquisition& a, Card& c) -> int16_t {
        bool idle = false;
        int16_t s = work(a, idle);
        if (s == PRL_NO_ERROR && idle) {
            answer_as_of_look();
            c.poll_nap(c.next_due_all());
        }
        return s;
    });
}

// Lists the channels 0 to `last`, both included: 3 gives 0, 1, 2, 3, and 0 gives the single
// channel 0.
std::vector<uint16_t> channel_range(uint16_t last) {
    std::vector<uint16_t> channels;
    // The counter is wider than `last` on purpose: a 16-bit one would wrap from 65535 to 0 and
    // never pass a `last` of 65535, so the loop would not end.
    for (uint32_t ch = 0; ch <= last; ++ch) channels.push_back(static_cast<uint16_t>(ch));
    return channels;
}

int16_t start_scan(uint16_t card, uint16_t lastChannel, uint16_t bufId, const char* fileName,
                   bool to_file, uint32_t scanCount, uint32_t scanInterval, uint32_t sampInterval,
                   uint16_t mode) {
    return with_engine(card, [&](Acquisition& a, Card& c) -> int16_t {
        if (to_file && !fileName) return PRL_ERR_NULL_POINTER;
        if (lastChannel >= c.model->ai_channels) return PRL_ERR_INVALID_CHANNEL;
        std::vector<uint16_t> channels = channel_range(lastChannel);
        return a.start(c, channels, bufId, uint64_t{scanCount} * channels.size(), scanInterval,
                       sampInterval, mode, to_file ? fileName : nullptr);
    });
}

}  // namespace

extern "C" {

PRL_Status PRL_AI_Config(uint16_t card, uint16_t configWord, uint32_t triggerWord, uint32_t count1,
                         uint32_t count2, uint32_t count3, uint16_t autoReset) {
    return entry(
        __func__,
        [&] {
            return with_engine(card, [&](Acquisition& a, Card&) {
                return a.configure(configWord, triggerWord, count1, count2, count3, autoReset);
            });
        },
        card, configWord, triggerWord, count1, count2, count3, autoReset);
}

PRL_Status PRL_AIO_Config(uint16_t card, uint16_t timeBase, uint16_t anaTrigCtrl,
                          uint16_t highLevel, uint16_t lowLevel) {
    return entry(
        __func__,
        [&] {
            return with_engine(card, [&](Acquisition& a, Card&) {
                return a.configure_analog_trigger(timeBase, anaTrigCtrl, highLevel, lowLevel);
            });
        },
        card, timeBase, anaTrigCtrl, highLevel, lowLevel);
}

PRL_Status PRL_AI_AsyncDblBufferMode(uint16_t card, uint16_t enable) {
    return entry(
        __func__,
        [&] {
            return with_engine(card,
                               [&](Acquisition& a, Card&) { return a.set_double_buffer(enable); });
        },
        card, enable);
}

PRL_Status PRL_AI_ContBufferSetup(uint16_t card, void* buffer, uint32_t count, uint16_t* bufId) {
    return entry(
        __func__,
        [&] {
            return with_engine(
                card, [&](Acquisition& a, Card&) { return a.setup_buffer(buffer, count, bufId); });
        },
        card, buffer, count, bufId);
}

PRL_Status PRL_AI_ContBufferReset(uint16_t card) {
    return entry(
        __func__,
        [&] { return with_engine(card, [&](Acquisition& a, Card&) { return a.reset_buffers(); }); },
        card);
}

PRL_Status PRL_AI_ContReadChannel(uint16_t card, uint16_t channel, uint16_t bufId, uint32_t count,
                                  uint32_t scanInterval, uint32_t sampInterval, uint16_t mode) {
    return entry(
        __func__,
        [&] {
            return with_engine(card, [&](Acquisition& a, Card& c) -> int16_t {
                if (channel >= c.model->ai_channels) return PRL_ERR_INVALID_CHANNEL;
                return a.start(c, {channel}, bufId, count, scanInterval, sampInterval, mode,
                               nullptr);
            });
        },
        card, channel, bufId, count, scanInterval, sampInterval, mode);
}

PRL_Status PRL_AI_ContScanChannels(uint16_t card, uint16_t lastChannel, uint16_t bufId,
                                   uint32_t scanCount, uint32_t scanInterval, uint32_t sampInterval,
                                   uint16_t mode) {
    return entry(
        __func__,
        [&] {
            // The null name is not an error here, since `to_file` is false and start_scan then
            // passes no file to the engine.
            return start_scan(card, lastChannel, bufId, nullptr, false, scanCount, scanInterval,
                              sampInterval, mode);
        },
        card, lastChannel, bufId, scanCount, scanInterval, sampInterval, mode);
}

PRL_Status PRL_AI_ContReadMultiChannels(uint16_t card, uint16_t numChannels,
                                        const uint16_t* channels, uint16_t bufId,
                                        uint32_t scanCount, uint32_t scanInterval,
                                        uint32_t sampInterval, uint16_t mode) {
    return entry(
        __func__,
        [&] {
            return with_engine(card, [&](Acquisition& a, Card& c) -> int16_t {
                if (!channels) return PRL_ERR_NULL_POINTER;
                if (numChannels == 0) return PRL_ERR_INVALID_ARGUMENT;
                std::vector<uint16_t> list(channels, channels + numChannels);
                return a.start(c, list, bufId, uint64_t{scanCount} * numChannels, scanInterval,
                               sampInterval, mode, nullptr);
            });
        },
        card, numChannels, channels, bufId, scanCount, scanInterval, sampInterval, mode);
}

PRL_Status PRL_AI_ContScanChannelsToFile(uint16_t card, uint16_t lastChannel, uint16_t bufId,
                                         const char* fileName, uint32_t scanCount,
                                         uint32_t scanInterval, uint32_t sampInterval,
                                         uint16_t mode) {
    return entry(
        __func__,
        [&] {
            return start_scan(card, lastChannel, bufId, fileName, true, scanCount, scanInterval,
                              sampInterval, mode);
        },
        card, lastChannel, bufId, fileName, scanCount, scanInterval, sampInterval, mode);
}

PRL_Status PRL_AI_AsyncCheck(uint16_t card, uint32_t* stopped, uint32_t* count) {
    return entry(
        __func__,
        [&] {
            // The engine sets `idle` when the check brought nothing new; polled then naps, so a
            // caller may loop on this call without a delay of its own.
            return polled(
                card, [&](Acquisition& a, bool& idle) { return a.check(stopped, count, idle); });
        },
        card, stopped, count);
}

PRL_Status PRL_AI_AsyncClear(uint16_t card, uint32_t* startPos, uint32_t* count) {
    return entry(
        __func__,
        [&] {
            return with_engine(
                card, [&](Acquisition& a, Card& c) { return a.clear(c, startPos, count); });
        },
        card, startPos, count);
}

PRL_Status PRL_AI_AsyncDblBufferHalfReady(uint16_t card, uint32_t* halfReady, uint32_t* stopped) {
    return entry(
        __func__,
        [&] {
            // Both outputs and `idle` come from one engine call under one hold of the lock, so
            // they describe the same moment.
            return polled(card, [&](Acquisition& a, bool& idle) {
                return a.half_ready(halfReady, stopped, idle);
            });
        },
        card, halfReady, stopped);
}

PRL_Status PRL_AI_AsyncDblBufferHandled(uint16_t card) {
    return entry(
        __func__,
        [&] { return with_engine(card, [&](Acquisition& a, Card&) { return a.half_handled(); }); },
        card);
}

PRL_Status PRL_AI_AsyncDblBufferToFile(uint16_t card) {
    return entry(
        __func__,
        [&] { return with_engine(card, [&](Acquisition& a, Card&) { return a.half_to_file(); }); },
        card);
}

PRL_Status PRL_AI_AsyncDblBufferOverrun(uint16_t card, uint16_t op, uint16_t* overrun) {
    return entry(
        __func__,
        [&] {
            return with_engine(
                card, [&](Acquisition& a, Card&) { return a.overrun_indication(op, overrun); });
        },
        card, op, overrun);
}

PRL_Status PRL_AI_GetActiveBuffer(uint16_t card, int16_t** samples, uint32_t* count) {
    return entry(
        __func__,
        [&] {
            return with_engine(
                card, [&](Acquisition& a, Card&) { return a.active_buffer(samples, count); });
        },
        card, samples, count);
}

PRL_Status PRL_AI_AsyncReTrigNextReady(uint16_t card, uint32_t* ready, uint32_t* stopped,
                                       uint16_t* blockNumber) {
    return entry(
        __func__,
        [&] {
            // Naps like the other checks when no further block is ready, with the outputs already
            // written.
            return polled(card, [&](Acquisition& a, bool& idle) {
                return a.retrigger_ready(ready, stopped, blockNumber, idle);
            });
        },
        card, ready, stopped, blockNumber);
}

PRL_Status PRL_AI_EventCallBackEx(uint16_t card, uint16_t mode, uint16_t event,
                                  PRL_EventCallbackEx callback, void* arg) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (event > PRL_AI_EVT_TRIGGER) return PRL_ERR_INVALID_ARGUMENT;
                if (mode == PRL_EVT_REMOVE) {
                    c.remove_callback(CallbackSide::InputEx, event);
                    return PRL_NO_ERROR;
                }
                if (mode != PRL_EVT_INSTALL) return PRL_ERR_INVALID_ARGUMENT;
                if (!callback) return PRL_ERR_NULL_POINTER;
                c.install_callback(CallbackSide::InputEx, event,
                                   CallbackSlot{reinterpret_cast<void*>(callback), arg});
                // The service thread may now have trigger tests to make sooner.
                c.wake();
                return PRL_NO_ERROR;
            });
        },
        card, mode, event, callback, arg);
}

PRL_Status PRL_SSI_SourceConn(uint16_t card, uint16_t signal) {
    return entry(
        __func__,
        [&] {
            return with_engine(card, [&](Acquisition& a, Card&) -> int16_t {
                if (signal != PRL_SSI_NONE && signal != PRL_SSI_AI_CONV)
                    return PRL_ERR_INVALID_ARGUMENT;
                a.set_ssi_signal(signal);
                return PRL_NO_ERROR;
            });
        },
        card, signal);
}

}  // extern "C"
