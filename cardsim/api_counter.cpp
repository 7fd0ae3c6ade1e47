// The general-purpose timer/counters: checked entries into the counter engine
// (cardsim/counter.h).  Read and status calls on a counter that holds still
// nap until it may change, outside the card's lock.
#include "cardsim/api.h"
#include "cardsim/counter.h"

using namespace cardsim;

namespace {

// Runs `work(counter engine, now)` for a valid counter of a valid card.  A
// polling call passes `nap_until`: when the work sets it past `now`, the
// call then naps until that moment (Card::poll_nap).
template <class Work>
int16_t with_counter(uint16_t card, uint16_t counter, Work&& work, Ticks* nap_until = nullptr) {
    return with_card(card, [&](Card& c) -> int16_t {
        if (counter >= kCounters) return PRL_ERR_INVALID_CHANNEL;
        Ticks now = now_ticks();
        int16_t status = work(c.engine<Counter>(), now);
        if (nap_until && *nap_until > now) {
            answer_as_of(now);
            c.poll_nap(*nap_until);
        }
        return status;
    });
}

// A polling call: `look(engine, now)` gives the status and whether it has
// something to report; when it has not and the counter holds still, the call
// then naps until the counter may change.
template <class Look>
int16_t poll(uint16_t card, uint16_t counter, Look&& look) {
    Ticks quiet = 0;  // no nap, unless the counter holds still
    return with_counter(
        card, counter,
        [&](Counter& k, Ticks now) -> int16_t {
            bool news = false;
            int16_t s = look(k, now, news);
            if (s == PRL_NO_ERROR && !news) quiet = k.quiet_until(counter, now);
            return s;
        },
        &quiet);
}

}  // namespace

extern "C" {

PRL_Status PRL_GCTR_Reset(uint16_t card, uint16_t counter) {
    return entry(
        __func__,
        [&] {
            return with_counter(card, counter, [&](Counter& k, Ticks now) -> int16_t {
                k.reset(counter, now);
                return PRL_NO_ERROR;
            });
        },
        card, counter);
}

PRL_Status PRL_GCTR_Setup(uint16_t card, uint16_t counter, uint16_t mode, uint16_t srcCtrl,
                          uint16_t polarity, uint16_t count1, uint16_t count2) {
    return entry(
        __func__,
        [&] {
            return with_counter(card, counter, [&](Counter& k, Ticks now) {
                return k.setup(counter, mode, srcCtrl, polarity, count1, count2, now);
            });
        },
        card, counter, mode, srcCtrl, polarity, count1, count2);
}

PRL_Status PRL_GCTR_Control(uint16_t card, uint16_t counter, uint16_t param, uint16_t value) {
    return entry(
        __func__,
        [&] {
            return with_counter(card, counter, [&](Counter& k, Ticks now) {
                return k.control(counter, param, value, now);
            });
        },
        card, counter, param, value);
}

PRL_Status PRL_GCTR_Read(uint16_t card, uint16_t counter, uint32_t* value) {
    return entry(
        __func__,
        [&] {
            return poll(card, counter, [&](Counter& k, Ticks now, bool&) -> int16_t {
                if (!value) return PRL_ERR_NULL_POINTER;
                *value = k.read(counter, now);
                return PRL_NO_ERROR;
            });
        },
        card, counter, value);
}

PRL_Status PRL_GCTR_Status(uint16_t card, uint16_t counter, uint16_t* status) {
    return entry(
        __func__,
        [&] {
            return poll(card, counter, [&](Counter& k, Ticks now, bool& news) -> int16_t {
                if (!status) return PRL_ERR_NULL_POINTER;
                *status = k.status(counter, now);
                news = *status & PRL_GCTR_STS_DONE;  // a finished measurement is worth reporting
                return PRL_NO_ERROR;
            });
        },
        card, counter, status);
}

}  // extern "C"
