// Analog input: channel ranges, single reads, scans and code conversion.
#include "cardsim/api.h"
#include "cardsim/convert.h"

using namespace cardsim;

namespace {

// Sets input ranges and turns analog signals into codes or volts at the card's present time. Each
// call goes through entry, which gets its name, body and arguments, and then with_card, which
// hands the body the card. Arguments are checked before anything is written, so a call refused
// there leaves settings and results as they were. The range code stored per channel by
// PRL_AI_CH_Config is the one the voltage read converts with, and both scan calls share one
// helper.
bool valid_channel(const Card& c, uint16_t channel) { return channel < c.model->ai_channels; }

// One scan of listed channels: converted one microsecond apart on a
// multiplexed model (as by the scan clock), at one instant when
// `simultaneous`.
int16_t scan(uint16_t card, uint16_t n, const uint16_t* channels, int16_t* codes,
             bool simultaneous) {
    return with_card(card, [&](Card& c) -> int16_t {
        if (!channels || !codes) return PRL_ERR_NULL_POINTER;
        if (n == 0) return PRL_ERR_INVALID_ARGUMENT;
        // The whole list is checked before the first conversion, so one bad channel leaves codes
        // untouched. A channel may be listed twice and is then converted twice.
        for (uint16_t i = 0; i < n; ++i)
            if (!valid_channel(c, channels[i])) return PRL_ERR_INVALID_CHANNEL;
        Ticks t = now_ticks();
        for (uint16_t i = 0; i < n; ++i) {
            // 40 ticks make one microsecond: entries 0, 1 and 2 are converted at t, t + 40 and t +
            // 80. The later times lie slightly ahead of the clock, and the call does not wait for
            // them.
            Ticks at = simultaneous || c.model->simultaneous ? t : t + i * 40;
            codes[i] = input_code_at(c, channels[i], at);
        }
        return PRL_NO_ERROR;
    });
}

}  // namespace

extern "C" {

PRL_Status PRL_AI_CH_Config(uint16_t card, uint16_t channel, uint16_t range) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (channel != PRL_ALL_CHANNELS && !valid_channel(c, channel))
                    return PRL_ERR_INVALID_CHANNEL;
                if (!input_range(range)) return PRL_ERR_INVALID_ARGUMENT;
                // Filling with the vector's own size changes every range and keeps one entry per
                // channel.
                if (channel == PRL_ALL_CHANNELS) c.ai_range.assign(c.ai_range.size(), range);
                else c.ai_range[channel] = range;
                return PRL_NO_ERROR;
            });
        },
        card, channel, range);
}

PRL_Status PRL_AI_ReadChannel(uint16_t card, uint16_t channel, int16_t* code) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (!valid_channel(c, channel)) return PRL_ERR_INVALID_CHANNEL;
                if (!code) return PRL_ERR_NULL_POINTER;
                *code = input_code_at(c, channel, now_ticks());
                return PRL_NO_ERROR;
            });
        },
        card, channel, code);
}

PRL_Status PRL_AI_VReadChannel(uint16_t card, uint16_t channel, double* volts) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (!valid_channel(c, channel)) return PRL_ERR_INVALID_CHANNEL;
                if (!volts) return PRL_ERR_NULL_POINTER;
                // Dereferenced without a test, so ai_range must hold only codes that input_range
                // knows; PRL_AI_CH_Config checks this before storing one.
                InputRange r = *input_range(c.ai_range[channel]);
                *volts = input_volts_of(input_code_at(c, channel, now_ticks()), r);
                return PRL_NO_ERROR;
            });
        },
        card, channel, volts);
}

PRL_Status PRL_AI_ScanReadChannels(uint16_t card, uint16_t numChannels, const uint16_t* channels,
                                   int16_t* codes) {
    return entry(
        __func__, [&] { return scan(card, numChannels, channels, codes, false); }, card,
        numChannels, channels, out_array(codes, numChannels));
}

PRL_Status PRL_AI_SimuReadChannel(uint16_t card, uint16_t numChannels, const uint16_t* channels,
                                  int16_t* codes) {
    return entry(
        __func__, [&] { return scan(card, numChannels, channels, codes, true); }, card, numChannels,
        channels, out_array(codes, numChannels));
}

PRL_Status PRL_AI_VoltScale(uint16_t card, uint16_t range, int32_t code, double* volts) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card&) -> int16_t {
                auto r = input_range(range);
                if (!r) return PRL_ERR_INVALID_ARGUMENT;
                // Only the low 16 bits of code count, read as a signed value: 65535 and -1 both
                // convert as -1, and 32768 as -32768.
                if (!volts) return PRL_ERR_NULL_POINTER;
                *volts = input_volts_of(static_cast<int16_t>(static_cast<uint16_t>(code)), *r);
                return PRL_NO_ERROR;
            });
        },
        card, range, code, volts);
}

}  // extern "C"
