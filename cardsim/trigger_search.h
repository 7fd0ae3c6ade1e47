// The trigger of an acquisition run: where it comes from and when.
//
// The external digital source takes the configured [trigger] pulses, timed
// from the start call, and the rising edges a program writes to bit 0 of
// port A.  The analog source tests the first channel of the scan at every
// scan of the scan clock against the PRL_AIO_Config condition; where the
// input depends on nothing but the clock it is searched ahead of the clock,
// so that a crossing is known before it comes and its trigger is on time.
// The software source is the start call itself and needs no search.
//
// Triggers up to a moment may be ignored (a re-triggered block under way);
// the search passes over them with a note in the call trace.
#pragma once

#include <cstdint>
#include <deque>

#include "cardsim/card.h"
#include "cardsim/clock.h"
#include "cardsim/config.h"

namespace cardsim {

// The last PRL_AIO_Config: the analog trigger condition and its two levels.
struct AnalogTrigger {
    uint16_t condition = 0x100;  // rising above the high level
    uint16_t high = 128;         // 0 V
    uint16_t low = 128;
};

// A note about the acquisition's own activity in the call trace: `format`
// with up to two integers.
void acquisition_note(const char* format, long long a, long long b = 0);

class TriggerSearch {
public:
    TriggerSearch() = default;
    // The search of a run of `card` started at `armed_at` with trigger
    // source `source` (PRL_AI_TRGSRC_), whose scans begin every
    // `scan_interval` ticks with channel `first_channel`.  The external
    // pulses are those the configuration gives that card.
    TriggerSearch(const Card& card, uint32_t source, const AnalogTrigger& analog,
                  uint16_t first_channel, uint32_t scan_interval, Ticks armed_at);

    uint32_t source() const { return source_; }

    // The earliest trigger at or before `now` not taken yet, taken; kNever
    // when none has come, or when the analog search has used up the scans
    // of the present step (begin_step) before it found one.
    Ticks find(Card& card, Ticks now);
    // A step of the card begins: the analog search may look at a bounded
    // number of scans until the next, however many triggers it finds in
    // them, so that no step holds the card for long (the rest is searched
    // in the steps that follow).
    void begin_step();
    // The earliest moment a trigger can come, or at which the search must
    // look again; kNever when nothing can come.
    Ticks next_due(const Card& card) const;
    // The moment the service thread steps the search so that an analog
    // search stays ahead of the clock; kNever for the other sources.
    Ticks service_due(Ticks now) const;

    // A rising edge on bit 0 of port A at `at`.
    void add_edge(Ticks at);
    // Triggers up to `t` are ignored (a block is under way).
    void ignore_upto(Ticks t) { ignore_upto_ = t; }
    Ticks ignored_upto() const { return ignore_upto_; }
    // Gives up every trigger up to `now`: they come faster than the card
    // can serve them.
    void drop_upto(Ticks now);
    // Forgets the edges not looked at yet (the run has ended).
    void clear_edges() { edges_.clear(); }

private:
    Ticks pulse_first() const;
    Ticks pulse_period() const;
    Ticks next_pulse_time() const;
    void skip_pulses_upto(Ticks t);
    Ticks find_digital(Ticks now);
    Ticks find_analog(Card& card, Ticks now);
    // The moment of the next scan the analog search tests.
    Ticks frontier() const;
    void restart_analog_at(int64_t scan);

    uint32_t source_ = 0;
    AnalogTrigger analog_;
    uint16_t channel_ = 0;
    uint32_t scan_interval_ = 1;
    Ticks armed_at_ = 0;
    Ticks ignore_upto_ = -1;

    // External digital: the card's [trigger] pulses, the next of them and
    // the port A edges not yet looked at.
    const TriggerSchedule* schedule_ = nullptr;
    int64_t next_pulse_ = 0;
    std::deque<Ticks> edges_;

    // Analog: the next scan to test and what the last test saw.
    int64_t next_scan_ = 0;
    int64_t step_scans_left_ = 0;  // what the present step may still search
    bool have_prev_ = false;
    double prev_ = 0.0;
    bool primed_ = false;          // hysteresis conditions: the first level was passed
    Ticks predicted_ = kNever;     // a crossing found ahead of the clock
    uint16_t searched_range_ = 0;  // the trigger channel's range it was searched with
};

}  // namespace cardsim
