// Analog output: timed waveform output of single channels, double-buffered
// and re-triggered, with its checks and clears.  The waveform engine
// (cardsim/waveform.h) plays it; the buffers, double-buffer mode, the output
// configuration and the callback calls are the shared output state
// (cardsim/output.h).
#include <algorithm>

#include "cardsim/api.h"
#include "cardsim/config.h"
#include "cardsim/output.h"
#include "cardsim/waveform.h"

using namespace cardsim;

namespace {

// The fastest update rate of the output converters: 1 MHz.
constexpr uint32_t kMinUpdateInterval = 40;

// Ticks of a delay of `count` units after a trigger: timebase ticks, or
// edges of the pulse train on the delay-counter source input.
Ticks delay_ticks(const OutputConfig& cfg) {
    if (!(cfg.trigger_word & PRL_AO_TRGMOD_DELAY)) return 0;
    if (!(cfg.config_word & PRL_AO_CFG_DLY_EXTSRC)) return static_cast<Ticks>(cfg.count2);
    double f = config().counter.source_frequency;
    if (f <= 0) return cfg.count2 == 0 ? 0 : kNever;
    return seconds_to_ticks(cfg.count2 / f);
}

// Waits, with the card's lock released, until the synchronous run started
// last has ended; clears it then, or at its time limit.  A clear from another
// thread or the release of the card ends the wait.
int16_t wait_synchronous(Card& c, Waveform& w) {
    uint64_t run = w.serial();
    Ticks limit = w.synchronous_limit();
    for (;;) {
        if (c.released || w.serial() != run) return PRL_ERR_NOT_RUNNING;
        if (w.ended()) {
            w.clear(c);
            return PRL_NO_ERROR;
        }
        if (now_ticks() >= limit) {
            w.clear(c);
            return PRL_ERR_TIMEOUT;
        }
        Ticks due = std::min(w.next_due(c), limit);
        c.wait_until(due);
        if (c.released) return PRL_ERR_NOT_RUNNING;
        c.advance_all(now_ticks());
    }
}

int16_t start_output(uint16_t card, uint16_t numChannels, const uint16_t* channels, uint16_t bufId,
                     uint32_t count, uint32_t iterations, uint32_t updateInterval,
                     uint16_t iterationBreak, uint16_t mode) {
    return with_card(card, [&](Card& c) -> int16_t {
        if (!channels) return PRL_ERR_NULL_POINTER;
        if (numChannels == 0 || numChannels > c.model->ao_channels) return PRL_ERR_INVALID_CHANNEL;
        for (uint16_t i = 0; i < numChannels; ++i)
            if (channels[i] >= c.model->ao_channels) return PRL_ERR_INVALID_CHANNEL;
        if (mode != PRL_SYNCH_OP && mode != PRL_ASYNCH_OP) return PRL_ERR_INVALID_ARGUMENT;
        if (count == 0 || updateInterval < kMinUpdateInterval) return PRL_ERR_INVALID_ARGUMENT;

        OutputState& s = output_state(c);
        if (s.single_running || s.group_running[group_index(PRL_AO_GROUP_A)] ||
            s.group_running[group_index(PRL_AO_GROUP_AB)])
            return PRL_ERR_BUSY;
        if (s.group_running[group_index(PRL_AO_GROUP_B)])
            for (uint16_t i = 0; i < numChannels; ++i)
                if (channels[i] >= 4) return PRL_ERR_BUSY;

        if (bufId >= s.buffers.size()) return PRL_ERR_INVALID_BUFFER;
        uint64_t codes = static_cast<uint64_t>(count) * numChannels;
        WaveformSetup setup;
        setup.double_buffer = s.double_buffer;
        if (setup.double_buffer) {
            if (s.buffers.size() < 2) return PRL_ERR_INVALID_BUFFER;
            if (codes > s.buffers[0].count || codes > s.buffers[1].count)
                return PRL_ERR_BUFFER_OVERFLOW;
            setup.buffer[0] = s.buffers[0].codes;
            setup.buffer[1] = s.buffers[1].codes;
        } else {
            if (codes > s.buffers[0].count) return PRL_ERR_BUFFER_OVERFLOW;
            setup.buffer[0] = s.buffers[0].codes;
        }

        const OutputConfig& cfg = s.config[group_index(PRL_AO_GROUP_A)];
        setup.external = (cfg.trigger_word & PRL_AO_TRGSRC_MASK) == PRL_AO_TRGSRC_EXTD;
        setup.retrigger = (cfg.trigger_word & PRL_AO_TRG_RETRIG) != 0;
        setup.trigger_limit = cfg.count1;
        setup.delay = delay_ticks(cfg);
        setup.auto_reset = cfg.auto_reset == 1;
        // A double-buffered output plays on until cleared: it is not re-armed,
        // and it cannot be waited for.
        if (setup.retrigger && setup.double_buffer) return PRL_ERR_INVALID_ARGUMENT;
        if (mode == PRL_SYNCH_OP && (setup.double_buffer || iterations == 0 ||
                                     (setup.retrigger && setup.trigger_limit == 0)))
            return PRL_ERR_INVALID_ARGUMENT;

        setup.channels.assign(channels, channels + numChannels);
        setup.updates = count;
        setup.iterations = iterations;
        setup.interval = updateInterval;
        setup.pass_break = setup.double_buffer ? 0 : iterationBreak;

        Waveform& w = waveform(c);
        w.start(c, setup, now_ticks());
        if (mode == PRL_ASYNCH_OP) return PRL_NO_ERROR;
        return wait_synchronous(c, w);
    });
}

}  // namespace

extern "C" {

PRL_Status PRL_AO_ContWriteChannel(uint16_t card, uint16_t channel, uint16_t bufId, uint32_t count,
                                   uint32_t iterations, uint32_t updateInterval,
                                   uint16_t iterationBreak, uint16_t mode) {
    return entry(
        __func__,
        [&] {
            return start_output(card, 1, &channel, bufId, count, iterations, updateInterval,
                                iterationBreak, mode);
        },
        card, channel, bufId, count, iterations, updateInterval, iterationBreak, mode);
}

PRL_Status PRL_AO_ContWriteMultiChannels(uint16_t card, uint16_t numChannels,
                                         const uint16_t* channels, uint16_t bufId, uint32_t count,
                                         uint32_t iterations, uint32_t updateInterval,
                                         uint16_t iterationBreak, uint16_t mode) {
    return entry(
        __func__,
        [&] {
            return start_output(card, numChannels, channels, bufId, count, iterations,
                                updateInterval, iterationBreak, mode);
        },
        card, numChannels, channels, bufId, count, iterations, updateInterval, iterationBreak,
        mode);
}

PRL_Status PRL_AO_AsyncCheck(uint16_t card, uint32_t* stopped, uint32_t* count) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (!stopped || !count) return PRL_ERR_NULL_POINTER;
                Waveform* w = c.engine_if_made<Waveform>();
                if (!w || !w->started()) return PRL_ERR_NOT_RUNNING;
                *stopped = w->ended() ? 1 : 0;
                *count = static_cast<uint32_t>(w->codes_out());
                if (!w->ended()) {
                    answer_as_of_look();
                    c.poll_nap(w->next_due(c));
                }
                return PRL_NO_ERROR;
            });
        },
        card, stopped, count);
}

PRL_Status PRL_AO_AsyncClear(uint16_t card, uint32_t* count, uint16_t stopMode) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (!count) return PRL_ERR_NULL_POINTER;
                if (stopMode != PRL_AO_STOP_NOW && stopMode != PRL_AO_STOP_END_OF_PASS)
                    return PRL_ERR_INVALID_ARGUMENT;
                Waveform* w = c.engine_if_made<Waveform>();
                if (!w || !w->started()) return PRL_ERR_NOT_RUNNING;
                if (stopMode == PRL_AO_STOP_END_OF_PASS) {
                    // The pass under way is judged from the output as it stands
                    // now, not as it stood when the call came in.
                    Ticks now = now_ticks();
                    c.advance_all(now);
                    Ticks at = w->end_of_pass_under_way(now);
                    if (at > now) {
                        // The pass under way plays to its end; nothing after it.
                        // The wait ends early when the card is released or
                        // another thread clears the output.
                        uint64_t run = w->serial();
                        w->hold_at(at);
                        c.wake();
                        while (!c.released && w->serial() == run && now_ticks() < at)
                            c.wait_until(at);
                        if (c.released) return PRL_ERR_INVALID_CARD;
                        if (w->serial() != run) return PRL_ERR_NOT_RUNNING;
                        c.advance_all(now_ticks());
                    }
                }
                *count = static_cast<uint32_t>(w->codes_out());
                w->clear(c);
                return PRL_NO_ERROR;
            });
        },
        card, count, stopMode);
}

PRL_Status PRL_AO_AsyncDblBufferHalfReady(uint16_t card, uint32_t* halfReady) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (!halfReady) return PRL_ERR_NULL_POINTER;
                Waveform* w = c.engine_if_made<Waveform>();
                if (!w || !w->started()) return PRL_ERR_NOT_RUNNING;
                if (!w->double_buffer()) return PRL_ERR_NOT_READY;
                *halfReady = w->take_played_half() ? 1 : 0;
                if (!*halfReady) {
                    answer_as_of_look();
                    c.poll_nap(w->next_due(c));
                }
                return PRL_NO_ERROR;
            });
        },
        card, halfReady);
}

}  // extern "C"
