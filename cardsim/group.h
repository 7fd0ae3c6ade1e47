// The group-output engine of the Plover pair: waveforms played
// at one update rate on the channels of an output group, from the on-board
// FIFOs or from program buffers (by DMA), once, double-buffered or on every
// trigger.
//
// Groups and sides.  Group A (0) holds channels 0-3, group B (4) channels
// 4-7, group AB (8) any of channels 0-7.  Each side (A: channels 0-3, B:
// channels 4-7) has an on-board FIFO.  A group keeps the channel list of its
// last setup.
//
// Streams.  A run plays one or two streams, each a list of channels fed from
// one source, update after update: a FIFO start plays each side's FIFO
// interleaved over that side's channels of the list (so a group AB run from
// the FIFOs has two streams, whose passes may differ in length); a DMA start
// plays one buffer holding the interleaved codes of the whole list.
//
// Timeline.  A burst begins at the start call (software trigger) or at an
// accepted external trigger, count2 delay units later in delay mode.  Update
// u of a burst plays, at burst start + u x interval, code u of every stream
// that still has updates; a stream's burst is `iterations` passes (0: without
// end), and a double-buffered run plays its two buffers alternately without
// end.  A half (a pass of a double-buffered run) is played when its last
// update is due; a stream ends one update interval after its last update, the
// burst when its longest stream ends.  With re-trigger the channels then hold
// their last codes and the run re-arms, until the re-trigger count is
// reached; otherwise the run ends by itself.
//
// Finish flag.  Bit 0 is set when side A has ended by itself, bit 1 when side
// B has; when a run ends by itself every bit of its group is set (group A 1,
// group B 2, group AB 3), also for a side that had no channel in the list.
// Setting bit 0 raises event 0, bit 1 event 2.  Halves raise event 1 (3 on
// group B), accepted external triggers event 4 (group A), 5 (B) or 6 (AB).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "cardsim/card.h"
#include "cardsim/clock.h"

namespace cardsim {

// The arguments of a group start that the checked entry has looked at.
struct GroupStartArgs {
    uint16_t group = 0;
    uint32_t buffer = 0;   // buffer id, or PRL_AO_FIFO_BUFFER
    uint32_t buffer2 = 0;  // second buffer id (double-buffer mode)
    uint32_t updates = 0;  // updates per pass; 0 = what the FIFO holds
    uint32_t iterations = 0;
    uint32_t interval = 0;
};

struct GroupStream {
    std::vector<uint16_t> channels;                  // played at each update, in list order
    std::vector<uint16_t> fifo;                      // FIFO playback: the side's codes
    const uint16_t* buffer[2] = {nullptr, nullptr};  // DMA: the pass, or the two halves
    uint32_t updates = 0;                            // updates per pass
    uint8_t done_bits = 0;                           // finish bits it sets when it ends
    bool ended = false;                              // ended in the current burst
};

struct GroupRun {
    enum class Phase {
        Idle,     // nothing started, or cleared
        Armed,    // waiting for a trigger
        Playing,  // a burst is under way (or its delay)
        Ended,    // ended by itself; reportable until cleared
    };
    Phase phase = Phase::Idle;
    uint16_t group = 0;
    std::vector<GroupStream> streams;
    uint32_t iterations = 0;
    Ticks interval = 1;
    bool double_buffer = false;
    bool external = false;
    bool retrigger = false;
    uint32_t trigger_limit = 0;  // 0: no limit
    Ticks delay = 0;             // kNever when the delay never ends
    bool auto_reset = false;

    uint64_t serial = 0;  // changed by every start and clear
    Ticks started_at = 0;
    // The card's external trigger pulses.
    const TriggerSchedule* trigger = nullptr;
    Ticks armed_since = 0;   // triggers before this moment are not accepted
    Ticks burst_at = 0;      // first update of the current burst
    Ticks stop_at = kNever;  // a clear at the end of the pass is under way
    uint64_t played = 0;     // updates of the current burst played
    uint64_t halves_reported = 0;
    uint64_t updates_out = 0;  // updates played since the start
    uint32_t triggers = 0;     // triggers accepted
    uint8_t finished = 0;      // finish flag bits
    std::deque<Ticks> edges;   // rising edges from digital port A bit 0

    bool active() const { return phase == Phase::Armed || phase == Phase::Playing; }
};

struct GroupOutput : Engine {
    static constexpr EngineKind kKind = EngineKind::Group;
    explicit GroupOutput(Card&) {}

    // The channel list of a group (checked by the caller); PRL_ERR_BUSY while
    // the group runs.
    int16_t setup(uint16_t group, const std::vector<uint16_t>& channels);
    // The list of a group, empty before its setup.
    const std::vector<uint16_t>& channels(uint16_t group) const;

    // Loads `count` codes of a registered buffer into the FIFO of group A or
    // B, or splits an interleaved group AB buffer over both.
    int16_t load_fifo(Card& card, uint16_t group, uint32_t buffer, uint32_t count);

    int16_t start(Card& card, const GroupStartArgs& args, Ticks now);

    // The finish flag and the updates played; `nap_until` gets the next
    // moment anything is due while the run has not ended (kNever otherwise
    // untouched), so that the caller may wait a little outside the lock.
    int16_t check(uint16_t group, uint8_t* finished, uint32_t* count, Ticks* nap_until,
                  bool* idle) const;

    // Ends the run of a group: at once (stop mode 0) or at the end of the pass
    // under way (1, the lock is let go while waiting).  Events still pending
    // for the group's callbacks are dropped, and no callback runs on return
    // (unless the caller is that callback).
    int16_t clear(Card& card, uint16_t group, uint32_t* count, uint16_t stop_mode);

    const GroupRun& run(uint16_t group) const;

    void advance(Card& card, Ticks now) override;
    Ticks next_due(const Card& card) const override;
    void stop(Card& card) override;
    void digital_trigger(Card& card, Ticks at) override;

private:
    void step(Card& card, GroupRun& r, Ticks now);
    void play_to(Card& card, GroupRun& r, Ticks t);
    void accept_trigger(Card& card, GroupRun& r, Ticks at);
    void set_done(Card& card, GroupRun& r, uint8_t bits);
    void finish(Card& card, GroupRun& r);
    void end_run(Card& card, GroupRun& r);
    bool side_busy(int side) const;
    Ticks due() const;

    std::array<std::vector<uint16_t>, 3> lists_;
    std::array<GroupRun, 3> runs_;
};

// The card's group-output engine, made on first use.
inline GroupOutput& group_output(Card& card) { return card.engine<GroupOutput>(); }

// The side (0 = A, 1 = B) of an output channel.
inline int channel_side(uint16_t channel) { return channel < 4 ? 0 : 1; }

}  // namespace cardsim
