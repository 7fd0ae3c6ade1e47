// What each model of the card family has: family, channel counts, output
// groups, digital ports, output FIFO, counter.  The simulated card checks
// every channel and port argument against these figures, which come from
// the interface's list of models (PRL_CARD_MODELS in prlio.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "prlio/prlio.h"

namespace cardsim {

struct Model {
    uint16_t code;      // card-type code given at registration
    const char* name;   // model name of the menus
    int family;         // PRL_FAMILY_SIMULTANEOUS, PRL_FAMILY_MULTIPLEXED or PRL_FAMILY_PLOVER
    int ai_channels;    // analog input channels
    int ao_channels;    // analog output channels
    int ao_groups;      // output groups of four channels: 0, 1 (A) or 2 (A, B and AB)
    bool simultaneous;  // all channels of a scan converted at one instant (by the family)
};

// The Plover pair (Kestrel and Lapwing, family PRL_FAMILY_PLOVER): outputs
// in groups, and calibration readouts of their own.
constexpr bool plover(const Model& m) { return m.family == PRL_FAMILY_PLOVER; }

// Every model has general-purpose counters 0 and 1, and the Plover pair
// an output FIFO of this many codes per group.
constexpr int kCounters = 2;
constexpr int kGroupFifoSize = 16384;

// Digital ports of every model: port A, port B, port C whole, lower half of
// port C, upper half of port C (selectors 0 to 4).
constexpr int kPortSelectors = 5;

const Model* find_model(uint16_t code);
const Model* find_model(std::string_view name);

// All twelve models, in card-type code order.
const Model* models_begin();
const Model* models_end();

}  // namespace cardsim
