#include "cardsim/models.h"

#include <algorithm>
#include <strings.h>

namespace cardsim {
namespace {

// The Plover pair (Kestrel, Lapwing) carries output groups; four models
// sample their four inputs simultaneously, the others multiplex 16 inputs.
const Model kModels[] = {
    {1, "Curlew", 4, true, 2, 0},
    {2, "Fulmar", 16, false, 2, 0},
    {3, "Gannet", 16, false, 2, 0},
    {4, "Avocet", 4, true, 2, 0},
    {5, "Egret", 16, false, 2, 0},
    {6, "Bittern", 4, true, 2, 0},
    {7, "Kestrel", 16, false, 4, 1},
    {8, "Lapwing", 16, false, 8, 2},
    {9, "Heron", 16, false, 2, 0},
    {10, "Ibis", 16, false, 2, 0},
    {11, "Jacana", 16, false, 2, 0},
    {12, "Dunlin", 4, true, 2, 0},
};

}  // namespace

const Model* find_model(uint16_t code) {
    auto it = std::find_if(std::begin(kModels), std::end(kModels),
                           [code](const Model& m) { return m.code == code; });
    return it == std::end(kModels) ? nullptr : it;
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
