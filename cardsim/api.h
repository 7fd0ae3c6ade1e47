// The checked entry of every library function: fault injection first, then
// the work, then the trace line, written before the call returns.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "cardsim/card.h"
#include "cardsim/faults.h"
#include "cardsim/trace.h"
#include "prlio/prlio.h"

namespace cardsim {

// Runs `work` (returning the status) unless a fault rule makes the call fail;
// traces the call with its arguments and returns the status.
template <class Work, class... Args>
int16_t entry(const char* name, Work&& work, const Args&... args) {
    int16_t status;
    if (std::optional<int> fault = take_fault(name)) status = static_cast<int16_t>(*fault);
    else status = work();
    trace_call(name, status, args...);
    return status;
}

// Runs `work(card, lock)` under the card's own lock with its engines brought
// up to the present; an unknown or released handle gives
// PRL_ERR_INVALID_CARD.  The card stays in memory while the work runs, also
// when another thread releases it meanwhile.
template <class Work>
int16_t with_card(uint16_t handle, Work&& work) {
    std::shared_ptr<Card> card = find_card(handle);
    if (!card) return PRL_ERR_INVALID_CARD;
    std::unique_lock<std::mutex> lock(card->mutex);
    if (card->released) return PRL_ERR_INVALID_CARD;
    card->advance_all(now_ticks());
    return work(*card, lock);
}

// A call that the simulated card does not carry out (yet).
inline int16_t not_supported() { return PRL_ERR_NOT_SUPPORTED; }

}  // namespace cardsim
