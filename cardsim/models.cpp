#include "cardsim/models.h"

#include <strings.h>
#include <algorithm>
#include <array>
#include <iterator>

#include "prlio/prlio.h"

namespace cardsim {
namespace {

// The name of a model as the interface's list of models gives it, or null
// for a code the list does not hold.
constexpr const char* listed_name(uint16_t code) {
#define CARDSIM_NAME_OF(model_code, model_name) \
    if (code == (model_code)) return model_name;
    PRL_CARD_MODELS(CARDSIM_NAME_OF)
#undef CARDSIM_NAME_OF
    return nullptr;
}

// The codes of the interface's list, in its order.
#define CARDSIM_CODE_OF(model_code, model_name) uint16_t{model_code},
constexpr uint16_t kListedCodes[] = {PRL_CARD_MODELS(CARDSIM_CODE_OF)};
#undef CARDSIM_CODE_OF

// What each model has, in card-type code order.  The Plover pair (Kestrel,
// Lapwing) carries output groups; four models sample their four inputs
// simultaneously, the others multiplex 16 inputs.  The names are filled in
// from the interface's list of models below.
constexpr Model kFigures[] = {
    {.code = PRL_CARD_CURLEW,
     .ai_channels = 4,
     .simultaneous = true,
     .ao_channels = 2,
     .ao_groups = 0},
    {.code = PRL_CARD_FULMAR,
     .ai_channels = 16,
     .simultaneous = false,
     .ao_channels = 2,
     .ao_groups = 0},
    {.code = PRL_CARD_GANNET,
     .ai_channels = 16,
     .simultaneous = false,
     .ao_channels = 2,
     .ao_groups = 0},
    {.code = PRL_CARD_AVOCET,
     .ai_channels = 4,
     .simultaneous = true,
     .ao_channels = 2,
     .ao_groups = 0},
    {.code = PRL_CARD_EGRET,
     .ai_channels = 16,
     .simultaneous = false,
     .ao_channels = 2,
     .ao_groups = 0},
    {.code = PRL_CARD_BITTERN,
     .ai_channels = 4,
     .simultaneous = true,
     .ao_channels = 2,
     .ao_groups = 0},
    {.code = PRL_CARD_KESTREL,
     .ai_channels = 16,
     .simultaneous = false,
     .ao_channels = 4,
     .ao_groups = 1},
    {.code = PRL_CARD_LAPWING,
     .ai_channels = 16,
     .simultaneous = false,
     .ao_channels = 8,
     .ao_groups = 2},
    {.code = PRL_CARD_HERON,
     .ai_channels = 16,
     .simultaneous = false,
     .ao_channels = 2,
     .ao_groups = 0},
    {.code = PRL_CARD_IBIS,
     .ai_channels = 16,
     .simultaneous = false,
     .ao_channels = 2,
     .ao_groups = 0},
    {.code = PRL_CARD_JACANA,
     .ai_channels = 16,
     .simultaneous = false,
     .ao_channels = 2,
     .ao_groups = 0},
    {.code = PRL_CARD_DUNLIN,
     .ai_channels = 4,
     .simultaneous = true,
     .ao_channels = 2,
     .ao_groups = 0},
};

constexpr std::array<Model, std::size(kFigures)> with_listed_names() {
    std::array<Model, std::size(kFigures)> models{};
    for (size_t i = 0; i < models.size(); ++i) {
        models[i] = kFigures[i];
        models[i].name = listed_name(models[i].code);
    }
    return models;
}

constexpr std::array<Model, std::size(kFigures)> kModels = with_listed_names();

// One row for every listed model, in the list's order.
constexpr bool rows_follow_list() {
    if (std::size(kFigures) != std::size(kListedCodes)) return false;
    for (size_t i = 0; i < std::size(kFigures); ++i)
        if (kFigures[i].code != kListedCodes[i]) return false;
    return true;
}
static_assert(rows_follow_list(), "the model rows differ from the interface's list of models");

}  // namespace

const Model* find_model(uint16_t code) {
    auto it = std::find_if(kModels.begin(), kModels.end(),
                           [code](const Model& m) { return m.code == code; });
    return it == kModels.end() ? nullptr : &*it;
}

const Model* find_model(std::string_view name) {
    for (const Model& m : kModels) {
        if (name.size() == std::char_traits<char>::length(m.name) &&
            strncasecmp(name.data(), m.name, name.size()) == 0)
            return &m;
    }
    return nullptr;
}

const Model* models_begin() { return kModels.data(); }
const Model* models_end() { return kModels.data() + kModels.size(); }

}  // namespace cardsim
