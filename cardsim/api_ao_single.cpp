// Analog output: channel configuration and single values.
#include <cmath>

#include "cardsim/api.h"
#include "cardsim/convert.h"

using namespace cardsim;

namespace {

// Sets the polarity and reference of output channels and drives single values onto them, as raw
// codes or as volts. The voltage write turns volts into a code with the settings stored for that
// channel, so PRL_AO_CH_Config has to come first when others are wanted. Every write ends in
// Card::drive_output with a time stamp, and the simultaneous write gives all its channels the same
// one.
bool valid_channel(const Card& c, uint16_t channel) { return channel < c.model->ao_channels; }

}  // namespace

extern "C" {

PRL_Status PRL_AO_CH_Config(uint16_t card, uint16_t channel, uint16_t polarity, uint16_t refSource,
                            double refVoltage) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (channel != PRL_ALL_CHANNELS && !valid_channel(c, channel))
                    return PRL_ERR_INVALID_CHANNEL;
                // The reference test is written as a negated "in range" so that NaN, which fails
                // every comparison, is refused as well.
                if (polarity > 1 || refSource > 1 || !(refVoltage > 0.0 && refVoltage <= 10.0))
                    return PRL_ERR_INVALID_ARGUMENT;
                // One loop serves both cases: PRL_ALL_CHANNELS changes every channel, a single
                // number skips all but its own. Nothing is driven here; the settings are only
                // stored.
                for (int ch = 0; ch < c.model->ao_channels; ++ch) {
                    if (channel != PRL_ALL_CHANNELS && ch != channel) continue;
                    c.ao_bipolar[ch] = polarity == PRL_AO_BIPOLAR;
                    c.ao_ref[ch] = refVoltage;
                }
                return PRL_NO_ERROR;
            });
        },
        card, channel, polarity, refSource, refVoltage);
}

PRL_Status PRL_AO_WriteChannel(uint16_t card, uint16_t channel, uint16_t code) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (!valid_channel(c, channel)) return PRL_ERR_INVALID_CHANNEL;
                c.drive_output(channel, code, now_ticks());
                return PRL_NO_ERROR;
            });
        },
        card, channel, code);
}

PRL_Status PRL_AO_VWriteChannel(uint16_t card, uint16_t channel, double volts) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (!valid_channel(c, channel)) return PRL_ERR_INVALID_CHANNEL;
                // NaN and infinities have no output code. Finite volts of any size go on to
                // output_code.
                if (!std::isfinite(volts)) return PRL_ERR_INVALID_ARGUMENT;
                c.drive_output(channel,
                               output_code(volts, c.ao_bipolar[channel], c.ao_ref[channel]),
                               now_ticks());
                return PRL_NO_ERROR;
            });
        },
        card, channel, volts);
}

PRL_Status PRL_AO_SimuWriteChannel(uint16_t card, uint16_t numChannels, const uint16_t* codes) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                // The count stands for channels 0 to numChannels - 1, so one that is too large
                // names a channel the model lacks.
                if (numChannels == 0 || numChannels > c.model->ao_channels)
                    return PRL_ERR_INVALID_CHANNEL;
                if (!codes) return PRL_ERR_NULL_POINTER;
                // Read once, before the loop, so that all the outputs change at the same instant.
                Ticks t = now_ticks();
                for (uint16_t ch = 0; ch < numChannels; ++ch) c.drive_output(ch, codes[ch], t);
                return PRL_NO_ERROR;
            });
        },
        card, numChannels, codes);
}

}  // extern "C"
