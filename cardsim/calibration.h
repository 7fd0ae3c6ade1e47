// Auto-calibration of a card's analog paths and the calibration errors it
// finds.
//
// The errors of a card are small and stable: derived from the seed, the
// model, the card number and the path, up to `scale` codes of the path's
// converter (default 2), or listed in the configuration ([[calibration]]
// `values`).  Offset errors are in codes (least significant bits) of the
// converter; gain errors in percent of full scale, the size of that many
// codes of a 16-bit input converter or a 12-bit output converter.
//
// The errors of a card in readout order ("values" lists them the same way):
//   Fulmar, Gannet: AD gain, bipolar offset, unipolar offset, high-gain
//     bipolar offset; then for polarity 0 and 1, for output channels 0 and 1,
//     DA offset and gain.
//   The Plover pair: AD gain and offset of setting 0, then of setting 1;
//     then for polarity 0 and 1, for each output channel, DA gain and offset.
#pragma once

#include <cstdint>
#include <vector>

#include "cardsim/config.h"
#include "cardsim/models.h"

namespace cardsim {

// Simulated time an auto-calibration takes.
constexpr double kCalibrationSeconds = 3.0;

// How large the derived errors are by default, in codes.
constexpr double kCalibrationScale = 2.0;

struct CalibrationResult {
    int16_t status = 0;         // what the auto-calibration call returns
    std::vector<float> values;  // the errors, in readout order
};

// Whether the model has readouts (and values in readout order): Fulmar,
// Gannet and the Plover pair.
bool has_calibration_readouts(const Model& model);

// The number of errors a model reads out.
size_t calibration_value_count(const Model& model);

// The result of the calibration of card `number` of `model`, from the
// matching [[calibration]] rules (later rules win, key by key).
CalibrationResult calibration_result(const Config& cfg, const Model& model, int number);

// Index of the AD errors (0 to 3) and of a DA error in readout order.
inline size_t da_index(const Model& model, int polarity, int channel, int which) {
    return 4 + (static_cast<size_t>(polarity) * model.ao_channels + channel) * 2 + which;
}

}  // namespace cardsim
