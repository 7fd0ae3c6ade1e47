// Looks at a registered card as it is at one moment: `peek` runs `f(card)`
// under the card's lock, so that no call and no step of the service thread
// changes the card meanwhile.  The engines are read through the snapshots
// they give (Acquisition::view()), not through their fields.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "cardsim/acquisition.h"
#include "cardsim/card.h"

namespace simtest {

// The card's lock, held as long as the object lives: for a test that sets
// a card's state up and reads it back in several steps.
[[nodiscard]] inline std::unique_lock<cardsim::Mutex> hold_card(cardsim::Card& card) {
    return std::unique_lock<cardsim::Mutex>(card.monitor.mutex);
}

template <class F>
auto peek(uint16_t handle, F f) {
    std::shared_ptr<cardsim::Card> c = cardsim::find_card(handle);
    auto hold = hold_card(*c);
    return f(*c);
}

// The acquisition engine's snapshot of a card.
inline cardsim::Acquisition::View acquisition_view(uint16_t handle) {
    return peek(handle, [](cardsim::Card& c) { return cardsim::acquisition(c).view(); });
}

}  // namespace simtest
