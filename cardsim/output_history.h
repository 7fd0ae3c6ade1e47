// What the analog outputs of a card drove lately, for the inputs wired to
// them ([wiring] ao_to_ai): each output's recent changes of level with their
// moments, so that an input sampled a little in the past (the engines
// produce samples some milliseconds behind the clock) sees the level its
// output drove at that moment.  At most kMostChanges changes are kept for
// each output, in a ring, with the level before the oldest of them.
//
// The samples of a run are asked for in time order, so a reader keeps a
// Cursor: where it found the level of its last moment, from which the next
// one is found in a step or two instead of by a search over every change.
// A cursor checks itself against the changes on every use, so one left over
// from before a change of history (a change dropped, a history started
// again) only costs a search.  Use it with the card's lock held.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cardsim/clock.h"

namespace cardsim {

class OutputHistory {
public:
    static constexpr size_t kMostChanges = size_t{1} << 16;

    // Output `channel` changes from `earlier` to `volts` at `at`.  A change
    // at a moment before the last one known (a write that raced a played
    // update) starts the history again from that moment on.
    void record(size_t channel, Ticks at, double earlier, double volts) {
        // Mostly a change after the last one, on a ring that is full: it
        // takes the place of the oldest.
        if (channel < outputs_.size()) {
            Output& o = outputs_[channel];
            if (o.end - o.begin == kMostChanges && o.change(o.end - 1).at <= at) {
                o.before = o.change(o.begin++).volts;
                o.put(at, volts);
                return;
            }
        }
        record_otherwise(channel, at, earlier, volts);
    }

    // Output `channel` changes `count` times, change j at `first` + j x
    // `interval` (`interval` >= 0) to volts(j), from `earlier` before the
    // first: the same as a record() of each change in turn, with the ring's
    // bookkeeping done once for the stretch.
    template <class Volts>
    void record_run(size_t channel, Ticks first, Ticks interval, uint64_t count, double earlier,
                    Volts volts);

    // Where a reader of one output stands.
    struct Cursor {
        uint64_t next = 0;  // the change after the last moment asked for
    };

    // The level output `channel` drove at `at`; `now` is its level now,
    // which an output that never changed has driven all along.
    double level_at(size_t channel, Ticks at, double now) const {
        Cursor any;
        return level_at(channel, at, now, any);
    }
    double level_at(size_t channel, Ticks at, double now, Cursor& cursor) const;

    // The levels of `count` samples at `first`, `first` + `interval`, ...
    // (`interval` >= 0), as runs of equal level: put(from, to, volts) for
    // the samples from index `from` up to `to`, in order.
    template <class Put>
    void levels(size_t channel, Ticks first, Ticks interval, int64_t count, double now,
                Cursor& cursor, Put put) const;

private:
    struct Change {
        Ticks at;
        double volts;
    };
    // One output's changes: positions begin to end (counted since the first
    // change ever kept) in a ring whose size is a power of two.
    struct Output {
        std::vector<Change> ring;
        uint64_t begin = 0, end = 0;
        double before = 0.0;  // the level before the change at `begin`
        const Change& change(uint64_t pos) const { return ring[pos & (ring.size() - 1)]; }
        void put(Ticks at, double volts) { ring[end++ & (ring.size() - 1)] = {at, volts}; }
        double level_before(uint64_t pos) const {
            return pos == begin ? before : change(pos - 1).volts;
        }
        // The position of the first change after `at`, found from `hint`.
        uint64_t after(Ticks at, uint64_t hint) const;
        void grow();
    };
    void record_otherwise(size_t channel, Ticks at, double earlier, double volts);
    std::vector<Output> outputs_;
};

template <class Volts>
void OutputHistory::record_run(size_t channel, Ticks first, Ticks interval, uint64_t count,
                               double earlier, Volts volts) {
    if (count == 0) return;
    // The first change may come before the last one known, or be the first
    // the output ever made; the rest follow it.
    record(channel, first, earlier, volts(uint64_t{0}));
    Output& o = outputs_[channel];
    Ticks at = first;
    uint64_t j = 1;
    // While the ring has room or may grow, change by change.
    for (; j < count && o.end - o.begin < kMostChanges; ++j) {
        at += interval;
        if (o.end - o.begin == o.ring.size()) o.grow();
        o.put(at, volts(j));
    }
    // The ring full: each change takes the place of the oldest, whose slot
    // is the one the new change goes into.
    const uint64_t mask = o.ring.size() - 1;
    for (; j < count; ++j) {
        at += interval;
        Change& slot = o.ring[o.end & mask];
        o.before = slot.volts;
        slot = {at, volts(j)};
        ++o.begin;
        ++o.end;
    }
}

template <class Put>
void OutputHistory::levels(size_t channel, Ticks first, Ticks interval, int64_t count, double now,
                           Cursor& cursor, Put put) const {
    if (count <= 0) return;
    if (channel >= outputs_.size()) {
        put(int64_t{0}, count, now);
        return;
    }
    const Output& o = outputs_[channel];
    // The ring's place and size held here: the stores of `put` leave them
    // as they are, which the compiler cannot tell.
    const Change* ring = o.ring.data();
    const uint64_t mask = o.ring.size() - 1;
    const uint64_t begin = o.begin, end = o.end;
    uint64_t p = o.after(first, cursor.next);
    Ticks at = first;
    for (int64_t j = 0; j < count;) {
        // The samples before the next change see the level before it.
        Ticks next = p < end ? ring[p & mask].at : kNever;
        int64_t to = j + 1;
        for (at += interval; to < count && at < next; at += interval) ++to;
        put(j, to, p == begin ? o.before : ring[(p - 1) & mask].volts);
        j = to;
        if (j == count) break;
        // Mostly the next change is the only one passed.
        if (p + 1 < end && ring[(p + 1) & mask].at > at) ++p;
        else p = o.after(at, p);
    }
    cursor.next = p;
}

}  // namespace cardsim
