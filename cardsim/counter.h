// The general-purpose timer/counters 0 and 1 of a card: 16-bit counters that
// count the 40 MHz timebase or the edges of the source input, gated or
// triggered by the gate input, in eight modes (event counting, period and
// pulse-width measurement, five kinds of pulse generation).
//
// Both counters see the configured counter inputs ([counter]): a square wave
// on the gate, free-running from the moment the library was loaded (rising
// edges at whole periods), and a steady clock on the source.  The engine does
// not tick: every reading is worked out from the time since the counter was
// enabled and those inputs.  Only a measurement under way keeps state, its
// progress, stepped by the counter calls.  While a program polls the counter
// closely (calls less than kMeasureStep edges apart), one long gap between two
// calls - the host did not run the program for a while - moves the count by
// at most kMeasureStep, so that a program that extends the 16-bit count by
// counting its wraps sees every wrap; the measured value stays exact and the
// measurement ends that much later.  A program that polls rarely sees the
// count in real time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cardsim/card.h"
#include "cardsim/config.h"
#include "cardsim/models.h"

namespace cardsim {

// The most a measurement's count moves in one step of a closely polled
// counter (an eighth of the range), and the number of long gaps in a row
// after which a program no longer counts as polling closely.
constexpr int64_t kMeasureStep = 8192;
constexpr int kWatchedGaps = 8;

struct Counter : Engine {
    static constexpr EngineKind kKind = EngineKind::Counter;

    explicit Counter(Card& card);

    // The counter is brought up to date by its own calls only, which
    // tell how closely the program polls it.
    void advance(Card&, Ticks) override {}
    Ticks next_due(const Card&) const override { return kNever; }
    void stop(Card& card) override;

    // The counter calls for counter `n` (0 or 1) at simulated time `now`.
    // Reset and setup stop the counter; a setup value out of range gives
    // PRL_ERR_INVALID_ARGUMENT and changes nothing.
    void reset(int n, Ticks now);
    int16_t setup(int n, uint16_t mode, uint16_t src, uint16_t polarity, uint16_t count1,
                  uint16_t count2, Ticks now);
    int16_t control(int n, uint16_t param, uint16_t value, Ticks now);
    uint16_t read(int n, Ticks now);
    uint16_t status(int n, Ticks now);

    // When counter `n` holds still at `now`: the next moment its reading or
    // status may change (kNever when nothing will).  `now` itself when it is
    // counting.
    Ticks quiet_until(int n, Ticks now) const;

    // The gate and source inputs (from the configuration; tests set them).
    CounterInputs inputs;

    enum class Phase { Waiting, Measuring, Done };

    struct Unit {
        // Programmed by setup and control.
        uint16_t mode = 1;
        uint16_t src = 0;
        uint16_t polarity = 0;
        uint16_t count1 = 0;
        uint16_t count2 = 0;
        uint16_t updown_src = 0;  // 0: direction by parameter 1; 1: UP/DOWN pin
        uint16_t up = 0;          // 1: count up
        bool enabled = false;

        // While stopped: the count and whether a measurement or single pulse
        // had finished.
        uint16_t held = 0;
        bool held_done = false;

        // Since the last enable.
        Ticks t0 = 0;        // enable time
        uint16_t base = 0;   // count at enable
        int sign = -1;       // +1 counting up, -1 down
        double trigger = 0;  // first gate edge (triggered modes), or the start edge

        // A measurement under way.
        Phase phase = Phase::Waiting;
        double end = 0;        // the edge that ends it
        int64_t target = 0;    // source edges between the two edges
        int64_t progress = 0;  // edges counted so far
        Ticks last = 0;        // up to where the progress is counted
        Ticks last_call = 0;   // time of the last counter call
        int long_gaps = 0;     // long gaps between calls, in a row
    };
    std::array<Unit, kCounters> units{};

private:
    const Card& card_;

    // One step of a measurement under way.
    void step(int n, Ticks now);
    // The count and status of an enabled counter at `now`.
    uint16_t live_count(const Unit& u, Ticks now) const;
    uint16_t live_status(const Unit& u, Ticks now) const;
    bool live_done(const Unit& u, Ticks now) const;
    // Stops an enabled counter, holding what it shows, and notes in the call
    // trace what a pulse output did.
    void halt(int n, Ticks now);
    std::string describe_output(const Unit& u, Ticks now) const;
    void note(int n, const std::string& text) const;
};

// The name of a counter mode (1 to 8) as the users know it.
const char* counter_mode_name(uint16_t mode);

}  // namespace cardsim
