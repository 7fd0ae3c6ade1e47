#include "cardsim/calibration.h"

#include "prlio/prlio.h"

namespace cardsim {
namespace {

// A well-mixed 64-bit hash (splitmix64 finaliser).
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A number in [-1, 1), the same for the same seed, card and path.
double draw(uint64_t seed, const Model& model, int number, size_t index) {
    uint64_t key = (static_cast<uint64_t>(model.code) << 48) ^
                   (static_cast<uint64_t>(static_cast<uint32_t>(number)) << 16) ^ index;
    uint64_t h = mix(seed ^ mix(key ^ 0xca11b7a7e0ull));
    return static_cast<double>(h >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// Whether the error at `index` of the readout order is a gain error, and
// whether it belongs to an input (AD) path.
void kind_of(const Model& model, size_t index, bool& gain, bool& input) {
    input = index < 4;
    if (input) {
        gain = plover(model) ? index % 2 == 0 : index == 0;
        return;
    }
    bool first = (index - 4) % 2 == 0;
    gain = plover(model) ? first : !first;  // Fulmar and Gannet give the offset first
}

}  // namespace

bool has_calibration_readouts(const Model& model) {
    return model.code == PRL_CARD_FULMAR || model.code == PRL_CARD_GANNET || plover(model);
}

size_t calibration_value_count(const Model& model) {
    return 4 + 2 * 2 * static_cast<size_t>(model.ao_channels);
}

CalibrationResult calibration_result(const Config& cfg, const Model& model, int number) {
    CalibrationResult result;
    double scale = kCalibrationScale;
    const std::vector<double>* listed = nullptr;
    for (const CalibrationRule& r : cfg.calibration) {
        if (r.model && *r.model != model.code) continue;
        if (r.number && *r.number != number) continue;
        if (r.status) result.status = static_cast<int16_t>(*r.status);
        if (r.scale) scale = *r.scale;
        if (r.values) listed = &*r.values;
    }
    size_t count = calibration_value_count(model);
    result.values.resize(count);
    for (size_t i = 0; i < count; ++i) {
        if (listed && i < listed->size()) {
            result.values[i] = static_cast<float>((*listed)[i]);
            continue;
        }
        bool gain, input;
        kind_of(model, i, gain, input);
        // No error at all is a plain zero, never a negative one.
        double codes = scale == 0 ? 0.0 : scale * draw(cfg.seed, model, number, i);
        double full_scale = input ? 65536.0 : 4096.0;
        result.values[i] = static_cast<float>(gain ? codes / full_scale * 100.0 : codes);
    }
    return result;
}

}  // namespace cardsim
