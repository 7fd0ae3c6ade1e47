#include "cardsim/models.h"

#include <strings.h>
#include <algorithm>
#include <iterator>

namespace cardsim {
namespace {

#define CARDSIM_MODEL_ROW(code, name, family, inputs, outputs, groups) \
    Model{code, name, family, inputs, outputs, groups, (family) == PRL_FAMILY_SIMULTANEOUS},
constexpr Model kModels[] = {PRL_CARD_MODELS(CARDSIM_MODEL_ROW)};
#undef CARDSIM_MODEL_ROW

// Only the Plover pair has output groups, of four channels each.
constexpr bool rows_consistent() {
    for (const Model& m : kModels) {
        if (plover(m) != (m.ao_groups > 0)) return false;
        if (m.ao_groups > 0 && m.ao_channels != 4 * m.ao_groups) return false;
    }
    return true;
}
static_assert(rows_consistent(), "a model's output groups disagree with its family or its outputs");

}  // namespace

const Model* find_model(uint16_t code) {
    auto it = std::find_if(std::begin(kModels), std::end(kModels),
                           [code](const Model& m) { return m.code == code; });
    return it == std::end(kModels) ? nullptr : &*it;
}

const Model* find_model(std::string_view name) {
    for (const Model& m : kModels) {
        if (name.size() == std::char_traits<char>::length(m.name) &&
            strncasecmp(name.data(), m.name, name.size()) == 0)
            return &m;
    }
    return nullptr;
}

const Model* models_begin() { return std::begin(kModels); }
const Model* models_end() { return std::end(kModels); }

}  // namespace cardsim
