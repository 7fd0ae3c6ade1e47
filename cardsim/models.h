// What each model of the card family has: channel counts, digital ports,
// output FIFO, counter.  The simulated card checks every channel and port
// argument against these figures.
#pragma once

#include <cstdint>
#include <string_view>

namespace cardsim {

struct Model {
    uint16_t code;               // card-type code given at registration
    const char* name = nullptr;  // model name of the menus (the interface's list of models)
    int ai_channels;             // analog input channels
    bool simultaneous;           // all channels of a scan converted at one instant
    int ao_channels;             // analog output channels
    int ao_groups;               // output groups: 0 none, 1 group A (0-3), 2 groups A, B and AB
};

// Every model has general-purpose counters 0 and 1, and the group models an
// output FIFO of this many codes per group side.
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
