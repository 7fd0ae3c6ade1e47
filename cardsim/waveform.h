// The waveform-output engine: plays the program's registered output buffers
// on one or more analog output channels in real time on the 40 MHz timebase.
//
// Timeline of one output.  A burst begins at the start call (software
// trigger) or at an accepted external trigger, count2 delay units later in
// delay mode.  Out of double-buffer mode a burst is `iterations` passes
// through the first registered buffer (0: without end), with the iteration
// break between two passes; in double-buffer mode it plays the first two
// registered buffers alternately, first buffer first, without end.  Update u
// of a burst plays every listed channel at one instant.  A half is played
// when its last update is due; a finite burst is over one update interval
// after its last update.  With re-trigger the card then holds its last code
// and re-arms, until the re-trigger count is reached; otherwise the output
// ends by itself.
//
// Each step works out from the clock which updates have become due since the
// last one and plays them: the codes go to the output recording, the
// channels' levels to Card::ao_volts, and halves, triggers and the end raise
// the output events 1, 4 and 0.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "cardsim/card.h"
#include "cardsim/clock.h"

namespace cardsim {

// What a start call fixes for the whole run.
struct WaveformSetup {
    std::vector<uint16_t> channels;  // played at each update, in list order
    uint32_t updates = 0;            // updates per pass (per half in double-buffer mode)
    uint32_t iterations = 0;         // passes per burst, 0 without end (not in double-buffer mode)
    Ticks interval = 0;              // ticks between updates
    Ticks pass_break = 0;            // ticks the last code is held between two passes
    bool double_buffer = false;
    const uint16_t* buffer[2] = {nullptr, nullptr};  // the pass, or the two halves
    bool external = false;                           // waits for a trigger on the external input
    bool retrigger = false;                          // re-arms after each burst
    uint32_t trigger_limit = 0;  // triggers accepted with re-trigger, 0 without end
    Ticks delay = 0;             // from a trigger to its burst; kNever if it never ends
    bool auto_reset = false;     // drop the buffer registrations at the clear
};

struct Waveform : Engine {
    static constexpr EngineKind kKind = EngineKind::Waveform;
    explicit Waveform(Card&) {}

    enum class Phase {
        Idle,     // nothing started, or cleared
        Armed,    // waiting for a trigger
        Playing,  // a burst is under way (or its delay)
        Ended,    // ended by itself; reportable until cleared
    };

    // Starts an output at `now`; the caller has checked the arguments.
    void start(Card& card, const WaveformSetup& setup, Ticks now);

    bool started() const { return phase_ != Phase::Idle; }
    bool ended() const { return phase_ == Phase::Ended; }
    bool double_buffer() const { return setup_.double_buffer; }
    // Codes output since the start (every channel's code of an update counts).
    uint64_t codes_out() const { return codes_out_; }
    // A run number, changed by every start and clear.
    uint64_t serial() const { return serial_; }

    // One played half not reported yet: takes it (first buffer first, then
    // alternately, each once).
    bool take_played_half();

    // The moment a clear with stop mode 1 takes effect: the end of the pass
    // (or half) under way, or now when none is under way.
    Ticks end_of_pass_under_way(Ticks now) const;
    // Lets nothing play or be accepted from `at` on (a clear under way).
    void hold_at(Ticks at) { stop_at_ = at; }

    // Ends the output: nothing plays any more, events still pending for the
    // output's callbacks are dropped, and no callback runs on return (unless
    // the caller is that callback).  Drops the buffer registrations when the
    // configuration asked for it.
    void clear(Card& card);

    // How long a synchronous run may take before it times out, from its start.
    Ticks synchronous_limit() const;

    void advance(Card& card, Ticks now) override;
    Ticks next_due(const Card& card) const override;
    void stop(Card& card) override;
    void digital_trigger(Card& card, Ticks at) override;

private:
    Ticks update_time(uint64_t u) const;
    Ticks pass_length() const;  // updates and the break of one pass
    // The mark of the last half played (double-buffer mode).
    Ticks next_mark_before() const { return update_time(halves_played_ * setup_.updates - 1); }
    // An update count as ticks, held at kFar.
    static Ticks ticks_of(uint64_t n) {
        return n >= static_cast<uint64_t>(kFar) ? kFar : static_cast<Ticks>(n);
    }
    uint64_t updates_due(Ticks t) const;
    uint64_t burst_updates() const;  // UINT64_MAX without end
    Ticks next_mark() const;         // next half played, or the end of the burst
    Ticks next_trigger() const;
    void accept_trigger(Card& card, Ticks at);
    // Calls fn(codes, count, at) for the updates [from, to) in stretches
    // that each lie within one pass (or half): `count` updates from `at` on,
    // one interval apart, whose codes follow each other from `codes`.
    template <class Fn>
    void for_each_stretch(uint64_t from, uint64_t to, Fn fn) const;
    void play_to(Card& card, Ticks t);
    void finish(Card& card);

    Phase phase_ = Phase::Idle;
    WaveformSetup setup_;
    uint64_t serial_ = 0;
    Ticks started_at_ = 0;
    // The card's external trigger pulses.
    const TriggerSchedule* trigger_ = nullptr;
    Ticks burst_at_ = 0;   // first update of the current burst
    uint64_t played_ = 0;  // updates of the current burst played
    uint64_t codes_out_ = 0;
    uint64_t halves_played_ = 0;
    uint64_t halves_reported_ = 0;
    uint32_t triggers_ = 0;  // triggers accepted
    Ticks armed_since_ = 0;  // triggers before this moment are not accepted
    Ticks stop_at_ = kNever;
    Ticks advanced_to_ = 0;
    std::deque<Ticks> edges_;  // rising edges from digital port A bit 0
};

// The card's waveform engine, made on first use.
inline Waveform& waveform(Card& card) { return card.engine<Waveform>(); }

}  // namespace cardsim
