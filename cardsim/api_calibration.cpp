// Auto-calibration and the calibration error readouts (cardsim/calibration.h).
//
// The calibration call takes kCalibrationSeconds of simulated time, with the
// card's lock released, so that other threads go on meanwhile; a release of
// the card ends the wait.
#include <cstdio>

#include "cardsim/api.h"
#include "cardsim/calibration.h"
#include "cardsim/output.h"

using namespace cardsim;

namespace {

// Whether an operation runs on the card, or a calibration.
bool busy(Card& c) {
    // Covers a second call made while the first one waits with the lock released.
    if (c.calibrating) return true;
    if (c.output && output_state(c).any_running()) return true;
    // An engine counts as running while it has an event due; empty slots are skipped.
    for (auto& e : c.engines)
        if (e && e->next_due(c) != kNever) return true;
    return false;
}

// This and gannet are passed as the `fits` argument of readout, as is plover, so each readout
// names the model it belongs to.
bool fulmar(const Model& m) { return m.code == PRL_CARD_FULMAR; }
bool gannet(const Model& m) { return m.code == PRL_CARD_GANNET; }

// Runs `work(model, errors)` for a card of a model that `fits`.
template <class Work>
int16_t readout(uint16_t card, bool (*fits)(const Model&), Work&& work) {
    return with_card(card, [&](Card& c) -> int16_t {
        // The model is checked before the arguments, so a call on the wrong card gives
        // PRL_ERR_WRONG_MODEL even when its pointers are null.
        if (!fits(*c.model)) return PRL_ERR_WRONG_MODEL;
        // Worked out anew for each readout from the configuration, the model and the card number.
        // No state of the card is passed in, and the result's status is not looked at here; only
        // the calibration call returns it.
        CalibrationResult r = calibration_result(config(), *c.model, c.number);
        return work(*c.model, r.values);
    });
}

int16_t ad_four(uint16_t card, bool (*fits)(const Model&), float* gain, float* bipolar,
                float* unipolar, float* high_gain) {
    return readout(card, fits, [&](const Model&, const std::vector<float>& v) -> int16_t {
        // All four places are required, even if the caller wants one value, and they are checked
        // before the first is written.
        if (!gain || !bipolar || !unipolar || !high_gain) return PRL_ERR_NULL_POINTER;
        *gain = v[0];
        *bipolar = v[1];
        *unipolar = v[2];
        *high_gain = v[3];
        return PRL_NO_ERROR;
    });
}

// A DA readout: `first` and `second` receive the two errors of the channel
// in the model's readout order.
int16_t da_pair(uint16_t card, bool (*fits)(const Model&), uint16_t channel, uint16_t polarity,
                float* first, float* second) {
    return readout(card, fits, [&](const Model& m, const std::vector<float>& v) -> int16_t {
        // Channel and polarity are checked first because da_index turns them into a position in
        // the values.
        if (channel >= m.ao_channels) return PRL_ERR_INVALID_CHANNEL;
        if (polarity > 1) return PRL_ERR_INVALID_ARGUMENT;
        if (!first || !second) return PRL_ERR_NULL_POINTER;
        *first = v[da_index(m, polarity, channel, 0)];
        *second = v[da_index(m, polarity, channel, 1)];
        return PRL_NO_ERROR;
    });
}

}  // namespace

extern "C" {

PRL_Status PRL_DB_Auto_Calibration_ALL(uint16_t card) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                // The test and the setting of the flag happen under one hold of the card's lock,
                // so two threads cannot both start a calibration.
                if (busy(c)) return PRL_ERR_BUSY;
                c.calibrating = true;
                char text[96];
                snprintf(text, sizeof text, "%s %d: auto-calibration of every analog path, %g s",
                         c.model->name, c.number, kCalibrationSeconds);
                trace_note(text);
                // The end is fixed once, and the loop waits again if wait_until returns early, so
                // a wake-up for another reason does not shorten the calibration. A release ends
                // the loop at once.
                Ticks end = now_ticks() + seconds_to_ticks(kCalibrationSeconds);
                while (!c.released && now_ticks() < end) c.wait_until(end);
                // Cleared ahead of both returns; left set, it would make busy refuse every later
                // calibration of this card.
                c.calibrating = false;
                // A release during the wait takes precedence over the calibration's own status.
                if (c.released) return PRL_ERR_INVALID_CARD;
                return calibration_result(config(), *c.model, c.number).status;
            });
        },
        card);
}

PRL_Status Fulmar_Acquire_AD_Error(uint16_t card, float* gainErr, float* bipolarOffsetErr,
                                   float* unipolarOffsetErr, float* highGainBipolarOffsetErr) {
    return entry(
        __func__,
        [&] {
            return ad_four(card, fulmar, gainErr, bipolarOffsetErr, unipolarOffsetErr,
                           highGainBipolarOffsetErr);
        },
        card, gainErr, bipolarOffsetErr, unipolarOffsetErr, highGainBipolarOffsetErr);
}

PRL_Status Fulmar_Acquire_DA_Error(uint16_t card, uint16_t channel, uint16_t polarity,
                                   float* offsetErr, float* gainErr) {
    return entry(
        __func__, [&] { return da_pair(card, fulmar, channel, polarity, offsetErr, gainErr); },
        card, channel, polarity, offsetErr, gainErr);
}

PRL_Status Gannet_Acquire_AD_Error(uint16_t card, float* gainErr, float* bipolarOffsetErr,
                                   float* unipolarOffsetErr, float* highGainBipolarOffsetErr) {
    return entry(
        __func__,
        [&] {
            return ad_four(card, gannet, gainErr, bipolarOffsetErr, unipolarOffsetErr,
                           highGainBipolarOffsetErr);
        },
        card, gainErr, bipolarOffsetErr, unipolarOffsetErr, highGainBipolarOffsetErr);
}

// The offset comes first here, as on Fulmar, while Plover_Acquire_DA_Error puts the gain first.
// Both are float pointers, so the compiler would not notice a swap.
PRL_Status Gannet_Acquire_DA_Error(uint16_t card, uint16_t channel, uint16_t polarity,
                                   float* offsetErr, float* gainErr) {
    return entry(
        __func__, [&] { return da_pair(card, gannet, channel, polarity, offsetErr, gainErr); },
        card, channel, polarity, offsetErr, gainErr);
}

PRL_Status Plover_Acquire_AD_Error(uint16_t card, uint16_t setting, float* gainErr,
                                   float* offsetErr) {
    return entry(
        __func__,
        [&] {
            return readout(card, plover, [&](const Model&, const std::vector<float>& v) -> int16_t {
                // The setting picks a pair of values, gain then offset: setting 0 reads v[0] and
                // v[1], setting 1 reads v[2] and v[3]. Anything above 1 is refused before it
                // becomes an index.
                if (setting > 1) return PRL_ERR_INVALID_ARGUMENT;
                if (!gainErr || !offsetErr) return PRL_ERR_NULL_POINTER;
                *gainErr = v[setting * 2u];
                *offsetErr = v[setting * 2u + 1];
                return PRL_NO_ERROR;
            });
        },
        card, setting, gainErr, offsetErr);
}

// da_pair fills its two places in the model's readout order, so gainErr has to be passed first
// here.
PRL_Status Plover_Acquire_DA_Error(uint16_t card, uint16_t channel, uint16_t polarity,
                                   float* gainErr, float* offsetErr) {
    return entry(
        __func__, [&] { return da_pair(card, plover, channel, polarity, gainErr, offsetErr); },
        card, channel, polarity, gainErr, offsetErr);
}

}  // extern "C"
