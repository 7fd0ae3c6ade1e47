// The checked entry of every library function: its share of virtual time
// (CallTime), fault injection, then the work, then the trace line, written
// before the call returns.
#pragma once

#include <cstdint>
#include <utility>

#include "cardsim/card.h"
#include "cardsim/expect.h"
#include "cardsim/faults.h"
#include "cardsim/trace.h"
#include "prlio/prlio.h"

namespace cardsim {

// Runs `work` (returning the status) unless a fault rule for the call's card
// makes the call fail; traces the call with its arguments and returns the
// status.  The call also counts towards the configuration's expectations.
// An array or buffer the call fills is given marked (OutArray, OutBuffer),
// so that the trace shows what it should of it.
template <class Work, class... Args>
int16_t entry(const char* name, Work&& work, const Args&... args) {
    using trace_detail::plain;
    CallTime time;  // the virtual clock's share (nothing on the real clock)
    CallCard card;
    bool expected = expecting();
    // The card is taken before the work, since a release makes the handle
    // unknown.
    if (expected || faults_configured()) card = call_card(name, plain(args)...);
    // A call made from inside another (a callback run on this thread) keeps
    // the outer call's moment of answer.
    Ticks outer_answer = trace_detail::t_answer_of;
    trace_detail::t_answer_of = -1;
    int16_t status;
    if (std::optional<int> fault = take_fault(name, card)) status = static_cast<int16_t>(*fault);
    else status = work();
    trace_call(name, status, args...);
    trace_detail::t_answer_of = outer_answer;
    if (expected) expect_call(name, card, plain(args)...);
    return status;
}

// Runs `work(card)` under the card's own lock with its engines brought up
// to the present; an unknown or released handle gives PRL_ERR_INVALID_CARD.
// The card stays in memory while the work runs, also when another thread
// releases it meanwhile.  The work reaches the card's state only through
// the card it is given, and waits only through the card's interface.
template <class Work>
int16_t with_card(uint16_t handle, Work&& work) {
    std::shared_ptr<Card> card = find_card(handle);
    if (!card) return PRL_ERR_INVALID_CARD;
    MutexLock lock(card->monitor.mutex);
    if (card->released) return PRL_ERR_INVALID_CARD;
    Ticks now = now_ticks();
    trace_detail::t_looked = now;
    card->advance_all(now);
    return work(*card);
}

// A call that the simulated card does not carry out (yet).
inline int16_t not_supported() { return PRL_ERR_NOT_SUPPORTED; }

}  // namespace cardsim
