/*
 * Plays the group outputs of a simulated card: A, B and both together, each with a channel list
 * and one run at index 0, 1 or 2. setup() stores the list that start() needs, and an AB FIFO load
 * needs it too, to sort its codes by side. start() builds a run that is either armed for a trigger
 * or playing, and advance() then carries it forward to the present moment, driving levels and
 * raising events on the way. due() names the next moment at which a run has something to do. A
 * finished run stays readable through check() until clear() or stop() makes it idle.
 */
#include "cardsim/group.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cardsim/config.h"
#include "cardsim/output.h"
#include "cardsim/recording.h"
#include "cardsim/trace.h"
#include "prlio/prlio.h"

namespace cardsim {
namespace {

// The largest count, so that std::min against it leaves a finite count as it is. after_updates
// tests for it before any arithmetic.
constexpr uint64_t kEndless = std::numeric_limits<uint64_t>::max();

// Bursts one step of a run plays at most: re-triggered bursts that come
// faster than the card can be simulated are dropped beyond it, with the
// triggers that would have started them.
constexpr int kMaxBurstsPerStep = 256;

// Counts from kFar up are held at kFar, so the cast to Ticks never sees a larger number.
Ticks as_ticks(uint64_t n) {
    return n >= static_cast<uint64_t>(kFar) ? kFar : static_cast<Ticks>(n);
}

// Finish bits of a whole group: A 1, B 2, AB 3.
uint8_t group_mask(uint16_t group) {
    switch (group) {
        case PRL_AO_GROUP_A: return PRL_AO_GROUP_DONE_A;
        case PRL_AO_GROUP_B: return PRL_AO_GROUP_DONE_B;
        default: return PRL_AO_GROUP_DONE_A | PRL_AO_GROUP_DONE_B;
    }
}

// An AB run reports its halves by the event of group A; only a run of B alone has one of its own.
int half_event(uint16_t group) {
    return group == PRL_AO_GROUP_B ? PRL_AO_EVT_DBHALF_B : PRL_AO_EVT_DBHALF;
}

int trigger_event(uint16_t group) {
    switch (group) {
        case PRL_AO_GROUP_A: return PRL_AO_EVT_TRIGGER;
        case PRL_AO_GROUP_B: return PRL_AO_EVT_TRIGGER_B;
        default: return PRL_AO_EVT_TRIGGER_AB;
    }
}

// The events a run of the group raises: what its clear drops.
bool group_event(uint16_t group, int event) {
    switch (group) {
        case PRL_AO_GROUP_A:
            return event == PRL_AO_EVT_END || event == PRL_AO_EVT_DBHALF ||
                   event == PRL_AO_EVT_TRIGGER;
        case PRL_AO_GROUP_B:
            return event == PRL_AO_EVT_END_B || event == PRL_AO_EVT_DBHALF_B ||
                   event == PRL_AO_EVT_TRIGGER_B;
        // An AB run can raise both end events, one for each side (see set_done), but its halves
        // come as PRL_AO_EVT_DBHALF alone, so the B half event is not in its set.
        default:
            return event == PRL_AO_EVT_END || event == PRL_AO_EVT_DBHALF ||
                   event == PRL_AO_EVT_END_B || event == PRL_AO_EVT_TRIGGER_AB;
    }
}

// Sides a group covers: A {0}, B {1}, AB {0, 1}.
bool group_has_side(int index, int side) { return index == 2 || index == side; }

// Updates a stream plays in one burst: 3 iterations of 100 updates give 300. A double-buffered
// run, or one with 0 iterations, has no end of its own.
uint64_t stream_updates(const GroupRun& r, const GroupStream& s) {
    if (r.double_buffer || r.iterations == 0) return kEndless;
    return static_cast<uint64_t>(r.iterations) * s.updates;
}

// The longest stream sets the length of the burst: in an AB run from the FIFOs the two sides may
// differ, and 300 and 200 updates make a burst of 300.
uint64_t burst_updates(const GroupRun& r) {
    uint64_t n = 0;
    for (const GroupStream& s : r.streams) n = std::max(n, stream_updates(r, s));
    return n;
}

// The moment `updates` updates of the burst have been played and their last
// period is over; kNever for an endless count or a burst that never begins.
Ticks after_updates(const GroupRun& r, uint64_t updates) {
    // The end lies one interval after the last update: 5 updates from 1000 at an interval of 10
    // play at 1000 to 1040 and end at 1050.
    if (updates == kEndless || r.burst_at == kNever) return kNever;
    return ticks_add(r.burst_at, ticks_mul(as_ticks(updates), r.interval));
}

// Updates of the burst due by `t` (the update at burst start + u x interval is
// due from that moment on).
uint64_t updates_due(const GroupRun& r, Ticks t) {
    if (r.burst_at == kNever || t < r.burst_at) return 0;
    // The 1 added is the update at the burst start itself. With a start at 1000 and an interval of
    // 10, t = 1025 gives 2 + 1 = 3 updates, those at 1000, 1010 and 1020.
    uint64_t due = static_cast<uint64_t>((t - r.burst_at) / r.interval) + 1;
    return std::min(due, burst_updates(r));
}

// The next external trigger pulse of the configured schedule at or after
// `t`, the schedule counting from the start call.
Ticks scheduled_pulse(const GroupRun& r, Ticks t) {
    if (!r.trigger || !r.trigger->enabled) return kNever;
    const TriggerSchedule& ts = *r.trigger;
    Ticks first = r.started_at + seconds_to_ticks(ts.first);
    // A positive period shorter than a tick is raised to one tick, which keeps it apart from 0,
    // the mark of a single pulse, and keeps the division below valid.
    Ticks period = ts.period > 0 ? std::max<Ticks>(1, seconds_to_ticks(ts.period)) : 0;
    int64_t k = 0;
    if (t > first) {
        if (period <= 0) return kNever;
        // Rounds up to the first pulse not before t. With first = 100 and period = 50, t = 160
        // gives k = 2 (the pulse at 200), while t = 150 gives k = 1, the pulse at 150 itself.
        k = (t - first + period - 1) / period;
    }
    // Pulses are numbered from 0, so a count of 3 allows k = 0 to 2; a count of 0 sets no limit.
    if (ts.count > 0 && k >= ts.count) return kNever;
    return ticks_add(first, ticks_mul(k, period));
}

// The earlier of the scheduled pulse and the first recorded edge, neither before armed_since.
// Edges are stored in the order they arrive, so the search ends at the first that qualifies.
// kNever means that no trigger is known yet.
Ticks next_trigger(const GroupRun& r) {
    Ticks t = scheduled_pulse(r, r.armed_since);
    for (Ticks e : r.edges)
        if (e >= r.armed_since) {
            t = std::min(t, e);
            break;
        }
    return t;
}

// The delay from a trigger to its burst: count2 ticks, or count2 edges of the
// pulse train on the delay-counter source input.
Ticks trigger_delay(const OutputConfig& cfg) {
    if (!(cfg.trigger_word & PRL_AO_TRGMOD_DELAY)) return 0;
    if (!(cfg.config_word & PRL_AO_CFG_DLY_EXTSRC)) return static_cast<Ticks>(cfg.count2);
    double f = config().counter.source_frequency;
    // Without a running pulse train the delay never ends: the burst start becomes kNever and the
    // run stays in Playing with nothing due until it is cleared or stopped.
    if (!(f > 0)) return kNever;
    // Rounded up, so that the burst doesn't start before the last edge counted: 3 edges at 1000 Hz
    // take 3 ms.
    return clamp_ticks(std::ceil(cfg.count2 * kTicksPerSecond / f));
}

// The codes of a stream's pass: its FIFO codes, its buffer, or the half of
// a double-buffered run that the pass plays.
const uint16_t* pass_codes(const GroupRun& r, const GroupStream& s, uint64_t pass) {
    // An empty `fifo` marks a stream that plays from card buffers. Even passes of a
    // double-buffered run take buffer[0], odd ones buffer[1].
    return s.fifo.empty() ? s.buffer[r.double_buffer ? pass % 2 : 0] : s.fifo.data();
}

// Plays update u of a stream at `at`.
void play_update(Card& card, const GroupRun& r, const GroupStream& s, uint64_t u, Ticks at) {
    // The codes of a pass lie update by update, one for each channel of the list. With 2 channels
    // and 100 updates a pass, u = 205 is position 5 of pass 2 and takes codes 10 and 11.
    const uint16_t* data = pass_codes(r, s, u / s.updates);
    uint64_t pos = u % s.updates;
    size_t n = s.channels.size();
    for (size_t k = 0; k < n; ++k) card.drive_output(s.channels[k], data[pos * n + k], at);
}

// Drives updates `from` up to `to` of a stream, the stretch of each pass at
// once (a channel the list holds twice takes its codes one by one there).
void drive_updates(Card& card, const GroupRun& r, const GroupStream& s, uint64_t from,
                   uint64_t to) {
    const size_t n = s.channels.size();
    for (uint64_t u = from; u < to;) {
        uint64_t pos = u % s.updates;
        // A stretch stops at the end of its pass, since the next pass may read another buffer and
        // begins again at its first code. With 100 updates a pass, 250 up to 420 is driven as 50,
        // 100 and 20.
        uint64_t count = std::min<uint64_t>(s.updates - pos, to - u);
        card.drive_outputs(s.channels.data(), n, pass_codes(r, s, u / s.updates) + pos * n, count,
                           r.burst_at + static_cast<Ticks>(u) * r.interval, r.interval);
        u += count;
    }
}

}  // namespace

int16_t GroupOutput::setup(uint16_t group, const std::vector<uint16_t>& list) {
    int g = group_index(group);
    if (runs_[g].active()) return PRL_ERR_BUSY;
    lists_[g] = list;
    return PRL_NO_ERROR;
}

const std::vector<uint16_t>& GroupOutput::channels(uint16_t group) const {
    return lists_[group_index(group)];
}

const GroupRun& GroupOutput::run(uint16_t group) const { return runs_[group_index(group)]; }

// A run of AB (index 2) occupies both sides, so either side is busy while it is active.
bool GroupOutput::side_busy(int side) const {
    for (int g = 0; g < 3; ++g)
        if (runs_[g].active() && group_has_side(g, side)) return true;
    return false;
}

int16_t GroupOutput::load_fifo(Card& card, uint16_t group, uint32_t buffer, uint32_t count) {
    const OutputBuffer* b = output_buffer(card, buffer);
    if (!b) return PRL_ERR_INVALID_BUFFER;
    if (count > b->count) return PRL_ERR_BUFFER_OVERFLOW;
    int g = group_index(group);
    std::array<std::vector<uint16_t>, 2> parts;
    // Code i belongs to channel i % size of the AB list, and goes to the FIFO of that channel's
    // side. With a list of one A and one B channel, codes 0 and 2 go to A, 1 and 3 to B.
    if (g == 2) {
        const std::vector<uint16_t>& list = lists_[g];
        if (list.empty()) return PRL_ERR_NOT_READY;
        for (uint32_t i = 0; i < count; ++i)
            parts[channel_side(list[i % list.size()])].push_back(b->codes[i]);
    } else {
        parts[g].assign(b->codes, b->codes + count);
    }
    for (int side = 0; side < 2; ++side) {
        if (!group_has_side(g, side)) continue;
        // The limit holds for each side by itself, so an AB load may bring more codes than one
        // FIFO takes.
        if (parts[side].size() > PRL_AO_FIFO_SIZE) return PRL_ERR_FIFO_OVERFLOW;
        if (side_busy(side)) return PRL_ERR_BUSY;
    }
    // The FIFOs are touched only after both sides have passed the checks, so a refused load leaves
    // them as they were. A load replaces the earlier codes of its sides and doesn't add to them.
    OutputState& s = output_state(card);
    for (int side = 0; side < 2; ++side)
        if (group_has_side(g, side)) s.fifo[side] = std::move(parts[side]);
    return PRL_NO_ERROR;
}

int16_t GroupOutput::start(Card& card, const GroupStartArgs& a, Ticks now) {
    int g = group_index(a.group);
    OutputState& s = output_state(card);
    const std::vector<uint16_t>& list = lists_[g];
    if (list.empty()) return PRL_ERR_NOT_READY;
    if (runs_[g].active()) return PRL_ERR_BUSY;
    // AB shares its outputs with A and B, so it excludes both, while A and B may run side by side.
    if (g == 2 && (runs_[0].active() || runs_[1].active())) return PRL_ERR_BUSY;
    if (g < 2 && runs_[2].active()) return PRL_ERR_BUSY;
    if ((g == 0 || g == 2) && s.single_running) return PRL_ERR_BUSY;

    // The run is built apart and moved into runs_ only when nothing can fail any more; an error on
    // the way leaves the earlier run of the group readable.
    GroupRun r;
    r.group = a.group;
    if (a.buffer == PRL_AO_FIFO_BUFFER) {
        for (int side = 0; side < 2; ++side) {
            if (!group_has_side(g, side)) continue;
            GroupStream st;
            for (uint16_t ch : list)
                if (channel_side(ch) == side) st.channels.push_back(ch);
            // An AB list may have channels on one side only; the other side then gets no stream,
            // and finish() sets its done bit.
            if (st.channels.empty()) continue;
            const std::vector<uint16_t>& fifo = s.fifo[side];
            uint64_t n = st.channels.size();
            // 0 updates means as many whole updates as the FIFO holds: 10 codes for 3 channels
            // give 3 updates, and the tenth code isn't played.
            uint64_t per_pass = a.updates ? a.updates : fifo.size() / n;
            if (per_pass == 0) return PRL_ERR_NOT_READY;
            if (per_pass * n > fifo.size()) return PRL_ERR_BUFFER_OVERFLOW;
            st.fifo.assign(fifo.begin(), fifo.begin() + static_cast<ptrdiff_t>(per_pass * n));
            st.updates = static_cast<uint32_t>(per_pass);
            st.done_bits = side == 0 ? PRL_AO_GROUP_DONE_A : PRL_AO_GROUP_DONE_B;
            r.streams.push_back(std::move(st));
        }
    } else {
        if (a.updates == 0) return PRL_ERR_INVALID_ARGUMENT;
        // Taken in 64 bits, because 2^31 updates of two channels would wrap to 0 in 32 bits and
        // pass the size check. Each buffer of a double-buffered run must hold this many codes.
        uint64_t need = static_cast<uint64_t>(a.updates) * list.size();
        r.double_buffer = s.double_buffer;
        GroupStream st;
        st.channels = list;
        st.updates = a.updates;
        st.done_bits = group_mask(a.group);
        for (int k = 0; k < (r.double_buffer ? 2 : 1); ++k) {
            const OutputBuffer* b = output_buffer(card, k == 0 ? a.buffer : a.buffer2);
            if (!b) return PRL_ERR_INVALID_BUFFER;
            if (need > b->count) return PRL_ERR_BUFFER_OVERFLOW;
            // Only the pointer is kept, unlike the FIFO codes copied above: the codes are read
            // when their updates are played, so the buffer must outlive the run.
            st.buffer[k] = b->codes;
        }
        r.streams.push_back(std::move(st));
    }

    const OutputConfig& cfg = s.config[g];
    r.iterations = a.iterations;
    r.interval = a.interval;
    r.external = (cfg.trigger_word & PRL_AO_TRGSRC_MASK) == PRL_AO_TRGSRC_EXTD;
    r.retrigger = (cfg.trigger_word & PRL_AO_TRG_RETRIG) != 0;
    r.trigger_limit = cfg.count1;
    r.delay = trigger_delay(cfg);
    r.auto_reset = cfg.auto_reset == 1;
    // A new serial tells a clear() that is waiting for the end of a pass that the run it knew is
    // gone.
    r.serial = runs_[g].serial + 1;
    r.started_at = now;
    r.trigger = &trigger_for(config(), card.model->code, card.number);
    r.armed_since = now;
    if (r.external) {
        r.phase = GroupRun::Phase::Armed;
    } else {
        r.phase = GroupRun::Phase::Playing;
        // A run without an external trigger counts its start as the first trigger, which matters
        // for trigger_limit, but raises no trigger event for it.
        r.triggers = 1;
        r.burst_at = r.delay == kNever ? kNever : now + r.delay;
    }
    runs_[g] = std::move(r);
    s.group_running[g] = true;
    card.wake();
    return PRL_NO_ERROR;
}

void GroupOutput::accept_trigger(Card& card, GroupRun& r, Ticks at) {
    ++r.triggers;
    while (!r.edges.empty() && r.edges.front() <= at) r.edges.pop_front();
    r.phase = GroupRun::Phase::Playing;
    r.burst_at = r.delay == kNever ? kNever : at + r.delay;
    // These counts belong to one burst and start anew with each. updates_out and `finished` belong
    // to the whole run and are kept.
    r.played = 0;
    r.halves_reported = 0;
    for (GroupStream& s : r.streams) s.ended = false;
    trace_note("group " + std::to_string(r.group) + " trigger " + std::to_string(r.triggers));
    card.raise_output(trigger_event(r.group));
}

void GroupOutput::set_done(Card& card, GroupRun& r, uint8_t bits) {
    // Only bits not set before raise an event. With A (1) finished, bits of 3 leave 2, so only the
    // end of B is reported; finish() can thus pass the whole group after the streams have reported
    // their own ends.
    uint8_t fresh = static_cast<uint8_t>(bits & ~r.finished);
    r.finished |= bits;
    if (fresh & PRL_AO_GROUP_DONE_A) card.raise_output(PRL_AO_EVT_END);
    if (fresh & PRL_AO_GROUP_DONE_B) card.raise_output(PRL_AO_EVT_END_B);
}

void GroupOutput::finish(Card& card, GroupRun& r) {
    card.wake();
    set_done(card, r, group_mask(r.group));
    r.phase = GroupRun::Phase::Ended;
    output_state(card).group_running[group_index(r.group)] = false;
    flush_recording();
}

void GroupOutput::play_to(Card& card, GroupRun& r, Ticks t) {
    // Work is measured against r.played, so a second call for the same moment plays nothing again.
    uint64_t due = updates_due(r, t);
    if (due > r.played) {
        if (recording()) {
            // Update by update, so that the recording runs in time order.
            for (uint64_t u = r.played; u < due; ++u) {
                Ticks at = r.burst_at + static_cast<Ticks>(u) * r.interval;
                for (const GroupStream& s : r.streams)
                    if (u < stream_updates(r, s)) play_update(card, r, s, u, at);
            }
        } else {
            // With the outputs wired to the inputs every update (the last
            // ones that the level history holds), so that an input reads
            // each level at its moment whenever the run is stepped;
            // otherwise only the last, which is each channel's level.
            const bool wired = config().wiring.ao_to_ai;
            for (const GroupStream& s : r.streams) {
                uint64_t end = std::min(due, stream_updates(r, s));
                // The shorter stream of an AB run is already complete while the longer one plays
                // on.
                if (end <= r.played) continue;
                uint64_t held = end > Card::kOutputHistory ? end - Card::kOutputHistory : 0;
                uint64_t from = wired ? std::max(r.played, held) : end - 1;
                drive_updates(card, r, s, from, end);
            }
        }
        // Counts the updates of the longest stream, over all bursts of the run.
        r.updates_out += due - r.played;
        r.played = due;
    }
    if (r.double_buffer) {
        // However many halves were played since the last step: an event each.
        uint64_t halves = r.played / r.streams[0].updates;
        // With 100 updates a half, 350 played and 1 half reported, 3 halves are complete and 2
        // events are raised.
        if (halves > r.halves_reported) {
            card.raise_output(half_event(r.group), halves - r.halves_reported);
            r.halves_reported = halves;
        }
    }
    // The done bits wait for the last burst the run can play; a re-triggered run without a limit
    // has none.
    bool final_burst = !r.retrigger || (r.trigger_limit != 0 && r.triggers >= r.trigger_limit);
    for (GroupStream& s : r.streams) {
        if (s.ended) continue;
        Ticks end = after_updates(r, stream_updates(r, s));
        if (end > t) continue;
        s.ended = true;
        if (final_burst) set_done(card, r, s.done_bits);
    }
}

void GroupOutput::step(Card& card, GroupRun& r, Ticks now) {
    // While a clear() waits for the end of a pass, stop_at holds the run back even when the card
    // has moved further.
    Ticks t = std::min(now, r.stop_at);
    int bursts = 0;
    for (;;) {
        // The count rises each time the loop finds the run armed, so a trigger still due after 256
        // bursts is dropped. Moving armed_since past t and emptying the edges leaves next_trigger
        // nothing up to t, and the step returns below.
        if (r.phase == GroupRun::Phase::Armed && ++bursts > kMaxBurstsPerStep &&
            r.armed_since <= t) {
            trace_note("group " + std::to_string(r.group) +
                       " triggers dropped: bursts come faster than the card serves");
            r.armed_since = t + 1;
            r.edges.clear();
        }
        if (r.phase == GroupRun::Phase::Armed) {
            Ticks trig = next_trigger(r);
            if (trig > t) return;
            accept_trigger(card, r, trig);
            continue;
        }
        if (r.phase != GroupRun::Phase::Playing) return;
        // The burst is played before its end is tested, so that all its updates and events are out
        // before the run is armed again or finished.
        play_to(card, r, t);
        Ticks end = after_updates(r, burst_updates(r));
        if (end > t) return;
        if (r.retrigger && (r.trigger_limit == 0 || r.triggers < r.trigger_limit)) {
            r.phase = GroupRun::Phase::Armed;
            // Triggers that fell during the burst are ignored, as the search goes on from its end;
            // a pulse at exactly that moment still counts.
            r.armed_since = end;
            continue;
        }
        finish(card, r);
        return;
    }
}

void GroupOutput::advance(Card& card, Ticks now) {
    for (GroupRun& r : runs_)
        if (r.active()) step(card, r, now);
}

Ticks GroupOutput::next_due(const Card&) const { return due(); }

Ticks GroupOutput::due() const {
    Ticks soonest = kNever;
    for (const GroupRun& r : runs_) {
        if (r.phase == GroupRun::Phase::Armed) {
            soonest = std::min(soonest, next_trigger(r));
        } else if (r.phase == GroupRun::Phase::Playing && r.burst_at != kNever) {
            if (r.double_buffer) {
                // The update that completes the next unreported half. With 100 updates a half and
                // 1 reported it is number 199, and at its moment play_to counts 200 played and
                // raises the event.
                uint64_t last = (r.halves_reported + 1) * r.streams[0].updates - 1;
                soonest =
                    std::min(soonest, ticks_add(r.burst_at, ticks_mul(as_ticks(last), r.interval)));
            }
            for (const GroupStream& s : r.streams)
                if (!s.ended) soonest = std::min(soonest, after_updates(r, stream_updates(r, s)));
        }
        // A run held back by clear() is due at stop_at at the latest, though nothing else may
        // happen then.
        if (r.active() && r.stop_at != kNever) soonest = std::min(soonest, r.stop_at);
    }
    return soonest;
}

int16_t GroupOutput::check(uint16_t group, uint8_t* finished, uint32_t* count, Ticks* nap_until,
                           bool* idle) const {
    const GroupRun& r = runs_[group_index(group)];
    if (r.phase == GroupRun::Phase::Idle) return PRL_ERR_NOT_RUNNING;
    *finished = r.finished;
    *count = static_cast<uint32_t>(r.updates_out);
    // `idle` and `nap_until` are written only while the run goes on, so the caller must set them
    // beforehand. The nap lasts until the next moment due in any of the three groups, not just
    // this one.
    if (r.phase != GroupRun::Phase::Ended) {
        *idle = true;
        *nap_until = due();
    }
    return PRL_NO_ERROR;
}

void GroupOutput::end_run(Card& card, GroupRun& r) {
    int g = group_index(r.group);
    uint16_t group = r.group;
    OutputState& s = output_state(card);
    bool auto_reset = r.auto_reset;
    r.phase = GroupRun::Phase::Idle;
    r.stop_at = kNever;
    r.edges.clear();
    // Ends the wait of another clear() on this run, which compares serials.
    ++r.serial;
    s.group_running[g] = false;
    // Callbacks this run raised but that haven't been delivered are dropped, so that they don't
    // show up after the clear or in a later run.
    card.drop_pending([&](CallbackSide side, int event) {
        return side != CallbackSide::InputEx && group_event(group, event);
    });
    // The buffers and FIFOs belong to the card, not to the group, so they are emptied only when no
    // other output is running.
    if (auto_reset && !s.any_running()) {
        s.buffers.clear();
        for (auto& f : s.fifo) f.clear();
    }
    flush_recording();
    card.wake();
    card.quiesce();
}

int16_t GroupOutput::clear(Card& card, uint16_t group, uint32_t* count, uint16_t stop_mode) {
    GroupRun& r = runs_[group_index(group)];
    if (r.phase == GroupRun::Phase::Idle) return PRL_ERR_NOT_RUNNING;
    // Only a burst under way has a pass to finish: an armed run, or one still in its trigger
    // delay, is cleared at once.
    if (stop_mode == PRL_AO_STOP_END_OF_PASS && r.phase == GroupRun::Phase::Playing &&
        r.burst_at != kNever) {
        Ticks now = now_ticks();
        if (now >= r.burst_at) {
            uint32_t per_pass = 0;
            for (const GroupStream& s : r.streams) per_pass = std::max(per_pass, s.updates);
            uint64_t u = static_cast<uint64_t>((now - r.burst_at) / r.interval);
            // The first end of a pass after the current update. With a burst from 1000, an
            // interval of 10 and 5 updates a pass, now = 1072 gives u = 7, end_u = 10 and an end
            // at 1100. Update 10 would be due at 1100 itself, so stop_at is 1099.
            uint64_t end_u = std::min((u / per_pass + 1) * per_pass, burst_updates(r));
            Ticks end = after_updates(r, end_u);
            // Nothing of the next pass plays; the lock is let go meanwhile so
            // that the card runs on.
            r.stop_at = end - 1;
            uint64_t serial = r.serial;
            card.wake();
            // Another clear of the group or the release of the card ends the
            // wait early.
            while (!card.released && r.serial == serial && now_ticks() < end) card.wait_until(end);
            // Both early returns leave `count` unwritten and don't end the run again, as it may
            // already be another one.
            if (card.released) return PRL_ERR_INVALID_CARD;
            if (r.serial != serial) return PRL_ERR_NOT_RUNNING;
            // Plays what is left of the pass up to stop_at, so that the count read next includes
            // it.
            card.advance_all(now_ticks());
        }
    }
    *count = static_cast<uint32_t>(r.updates_out);
    end_run(card, r);
    return PRL_NO_ERROR;
}

// Makes every group idle at once, without end events. The new serials release any clear() that is
// waiting.
void GroupOutput::stop(Card& card) {
    OutputState& s = output_state(card);
    for (int g = 0; g < 3; ++g) {
        runs_[g].phase = GroupRun::Phase::Idle;
        runs_[g].edges.clear();
        ++runs_[g].serial;
        s.group_running[g] = false;
    }
    flush_recording();
}

void GroupOutput::digital_trigger(Card&, Ticks at) {
    for (GroupRun& r : runs_) {
        if (!r.active() || !r.external) continue;
        // Keeps the latest 1024 edges and drops the oldest. Edges are recorded during a burst too;
        // next_trigger passes over those from before the run was armed again.
        if (r.edges.size() >= 1024) r.edges.pop_front();
        r.edges.push_back(at);
    }
}

}  // namespace cardsim
