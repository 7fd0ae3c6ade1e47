/*
 * Plays program buffers on analog outputs by catching up: each step computes from tick arithmetic
 * how many updates are due and outputs those not yet played. start resets the run and leaves it
 * Armed or Playing; advance then loops, taking next_trigger while armed and next_mark while
 * playing, and play_to sends the codes out. next_due reports those same moments, so that the next
 * step comes when something can happen. The count played_ restarts with each burst, while
 * codes_out_ and triggers_ run on over the whole output. Until start has been called, and again
 * after clear or stop, advance does nothing.
 */
#include "cardsim/waveform.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "cardsim/config.h"
#include "cardsim/convert.h"
#include "cardsim/output.h"
#include "cardsim/recording.h"
#include "cardsim/trace.h"
#include "prlio/prlio.h"

namespace cardsim {
namespace {

// The largest count, so that taking the minimum with it in updates_due leaves an endless burst
// unlimited.
constexpr uint64_t kEndless = std::numeric_limits<uint64_t>::max();

// While a recording is written, the engine plays at least this often, so that
// the file keeps up with a long output that no call looks at.
const Ticks kRecordStep = seconds_to_ticks(0.01);

// Bursts one step of the engine plays at most: re-triggered bursts that come
// faster than the card can be simulated are dropped beyond it, with the
// triggers that would have started them.
constexpr int kMaxBurstsPerStep = 256;

// The [trigger] period in ticks: at least one tick when there is a period.
Ticks trigger_period(const TriggerSchedule& tr) {
    // Zero stands for a single pulse. A tiny period that rounds to zero ticks is raised to one, so
    // that it is not taken for a single pulse and next_trigger can divide by it.
    return tr.period > 0 ? std::max<Ticks>(1, seconds_to_ticks(tr.period)) : 0;
}

std::string at_text(Ticks t) {
    char buf[48];
    snprintf(buf, sizeof buf, "%.6f s", ticks_to_seconds(t));
    return buf;
}

// The filter that clear hands to drop_pending: it matches the three events this engine raises, and
// only on the two single-output callback sides, so that other pending events stay queued.
bool is_single_output_event(CallbackSide side, int event) {
    return (side == CallbackSide::OutputEx || side == CallbackSide::OutputPlain) &&
           (event == PRL_AO_EVT_END || event == PRL_AO_EVT_DBHALF || event == PRL_AO_EVT_TRIGGER);
}

}  // namespace

void Waveform::start(Card& card, const WaveformSetup& setup, Ticks now) {
    setup_ = setup;
    ++serial_;
    started_at_ = now;
    // Points into the configuration rather than copying, so the schedule must outlive the run.
    trigger_ = &trigger_for(config(), card.model->code, card.number);
    armed_since_ = now;
    played_ = 0;
    codes_out_ = 0;
    halves_played_ = 0;
    halves_reported_ = 0;
    triggers_ = 0;
    stop_at_ = kNever;
    advanced_to_ = now;
    edges_.clear();
    if (setup_.external) {
        phase_ = Phase::Armed;
    } else if (setup_.delay == kNever) {
        // The start call is the trigger, and its delay never ends.
        phase_ = Phase::Armed;
        // With this value next_trigger returns kNever, so the run stays armed, playing nothing,
        // until it is cleared.
        armed_since_ = kNever;
    } else {
        phase_ = Phase::Playing;
        burst_at_ = now + setup_.delay;
    }
    output_state(card).single_running = true;
    trace_note("AO output started at " + at_text(now));
    card.wake();
}

// The count is widened to 64 bits before the multiplication, since the product of two 32-bit
// values may not fit in 32.
uint64_t Waveform::burst_updates() const {
    if (setup_.double_buffer || setup_.iterations == 0) return kEndless;
    return static_cast<uint64_t>(setup_.iterations) * setup_.updates;
}

Ticks Waveform::pass_length() const {
    return ticks_add(ticks_mul(setup_.updates, setup_.interval), setup_.pass_break);
}

// Inverse of updates_due. With 4 updates per pass, interval 10 and break 5, a pass lasts 45 ticks,
// so update 9 is the second of the third pass, at 2 * 45 + 10 = 100 after the burst begins. Halves
// follow each other without a break. The saturating helpers keep a very long output from
// overflowing.
Ticks Waveform::update_time(uint64_t u) const {
    Ticks at = ticks_of(u);
    if (setup_.double_buffer) return ticks_add(burst_at_, ticks_mul(at, setup_.interval));
    uint64_t p = u / setup_.updates;
    uint64_t k = u % setup_.updates;
    return ticks_add(burst_at_, ticks_add(ticks_mul(ticks_of(p), pass_length()),
                                          ticks_mul(ticks_of(k), setup_.interval)));
}

// Counts updates due at or before t; the first is due at burst_at_ itself, hence the + 1. A t
// inside the delay gives 0.
uint64_t Waveform::updates_due(Ticks t) const {
    if (t < burst_at_) return 0;
    Ticks d = t - burst_at_;
    uint64_t n;
    if (setup_.double_buffer) {
        n = static_cast<uint64_t>(d / setup_.interval) + 1;
    } else {
        Ticks pass = pass_length();
        uint64_t p = static_cast<uint64_t>(d / pass);
        // The minimum covers the break between passes. With 4 updates, interval 10 and break 5, 42
        // ticks in gives 42 / 10 + 1 = 5, held to 4; 92 ticks in gives two passes and one update,
        // 9.
        uint64_t k = std::min<uint64_t>(setup_.updates,
                                        static_cast<uint64_t>((d % pass) / setup_.interval) + 1);
        n = p * setup_.updates + k;
    }
    return std::min(n, burst_updates());
}

// A half is marked at its last update, but a finite burst one interval later, so that its last
// code lasts a full interval. Two passes of 4 updates at interval 10 with break 5 end at 75 + 10 =
// 85; no break follows the last pass.
Ticks Waveform::next_mark() const {
    if (setup_.double_buffer) {
        uint64_t last = (halves_played_ + 1) * setup_.updates - 1;
        return update_time(last);
    }
    uint64_t total = burst_updates();
    if (total == kEndless) return kNever;
    return update_time(total - 1) + setup_.interval;
}

Ticks Waveform::next_trigger() const {
    Ticks since = armed_since_;
    if (since == kNever || !setup_.external) return kNever;
    Ticks best = kNever;
    if (trigger_ && trigger_->enabled) {
        const TriggerSchedule& tr = *trigger_;
        Ticks first = started_at_ + seconds_to_ticks(tr.first);
        Ticks period = trigger_period(tr);
        int64_t k = 0;
        // Rounds up to the first pulse at or after since. With first 100, period 40 and since 150,
        // k is (50 + 39) / 40 = 2, the pulse at 180; since 140 still gets the pulse at 140. A
        // single pulse already past gives -1, no pulse.
        if (since > first) k = period > 0 ? (since - first + period - 1) / period : -1;
        if (k >= 0 && (tr.count == 0 || k < tr.count))
            best = ticks_add(first, ticks_mul(k, period));
    }
    // Edges are held in time order, so the first one not before since is the earliest.
    for (Ticks e : edges_) {
        if (e < since) continue;
        best = std::min(best, e);
        break;
    }
    return best;
}

// Consumes the trigger and every edge up to it, so that none of them can start a second burst.
void Waveform::accept_trigger(Card& card, Ticks at) {
    ++triggers_;
    while (!edges_.empty() && edges_.front() <= at) edges_.pop_front();
    trace_note("AO trigger " + std::to_string(triggers_) + " accepted at " + at_text(at));
    card.raise_output(PRL_AO_EVT_TRIGGER);
    if (setup_.delay == kNever) {
        armed_since_ = kNever;  // the delay never ends: nothing more happens
        return;
    }
    phase_ = Phase::Playing;
    burst_at_ = at + setup_.delay;
    played_ = 0;
}

// Splits at pass ends because the codes are contiguous only within one buffer. With 4 updates per
// pass, updates 2 to 8 come as stretches of 2, 4 and 1. Each update holds one code per channel,
// side by side, hence the offset k * nch.
template <class Fn>
void Waveform::for_each_stretch(uint64_t from, uint64_t to, Fn fn) const {
    const size_t nch = setup_.channels.size();
    const uint64_t per_pass = setup_.updates;
    for (uint64_t u = from; u < to;) {
        uint64_t pass = u / per_pass;
        uint64_t k = u % per_pass;
        uint64_t count = std::min(per_pass - k, to - u);
        const uint16_t* buf = setup_.buffer[setup_.double_buffer ? pass % 2 : 0];
        fn(buf + static_cast<size_t>(k) * nch, count, update_time(u));
        u += count;
    }
}

// Plays everything due by t and not yet played; a second call with the same t does nothing. The
// count n is at least played_ + 1 past the first check, so n - 1 cannot underflow.
void Waveform::play_to(Card& card, Ticks t) {
    uint64_t n = updates_due(t);
    if (n <= played_) return;
    const size_t nch = setup_.channels.size();
    const uint16_t* channels = setup_.channels.data();
    const Ticks interval = setup_.interval;
    // The updates driven: with the outputs wired to the inputs every update
    // (the last ones that the level history holds), otherwise the last;
    // those before them only reach the recording.
    uint64_t from =
        config().wiring.ao_to_ai
            ? std::max<uint64_t>(played_, n > Card::kOutputHistory ? n - Card::kOutputHistory : 0)
            : n - 1;
    // These skipped updates are written before the driven ones, so that the recording receives its
    // codes in time order.
    if (recording()) {
        for_each_stretch(played_, from, [&](const uint16_t* codes, uint64_t count, Ticks at) {
            for (uint64_t j = 0; j < count; ++j, at += interval)
                for (size_t c = 0; c < nch; ++c)
                    record_output(card, channels[c], codes[j * nch + c], at);
        });
    }
    for_each_stretch(from, n, [&](const uint16_t* codes, uint64_t count, Ticks at) {
        card.drive_outputs(channels, nch, codes, count, at, interval);
    });
    codes_out_ += (n - played_) * nch;
    played_ = n;
}

void Waveform::finish(Card& card) {
    phase_ = Phase::Ended;
    output_state(card).single_running = false;
    trace_note("AO output ended after " + std::to_string(codes_out_) + " codes");
    card.raise_output(PRL_AO_EVT_END);
    card.wake();
    flush_recording();
}

// Runs through every trigger, half and burst end up to the moment reached, in time order, so a
// late step gives the same sequence as several punctual ones, up to the burst limit.
void Waveform::advance(Card& card, Ticks now) {
    if (now > advanced_to_) advanced_to_ = now;
    // A clear at the end of the pass under way: nothing from its end on.
    Ticks until = stop_at_ == kNever ? now : std::min(now, stop_at_ - 1);
    int bursts = 0;
    for (;;) {
        if (phase_ == Phase::Armed && ++bursts > kMaxBurstsPerStep && armed_since_ <= until) {
            trace_note("AO triggers up to " + at_text(until) +
                       " dropped: bursts come faster than the card serves");
            // The next trigger must come after this step's end, which makes the loop return on its
            // next trigger search.
            armed_since_ = until + 1;
            edges_.clear();
        }
        if (phase_ == Phase::Armed) {
            while (!edges_.empty() && edges_.front() < armed_since_) edges_.pop_front();
            Ticks t = next_trigger();
            if (t > until) return;
            accept_trigger(card, t);
            continue;
        }
        if (phase_ != Phase::Playing) return;
        Ticks mark = next_mark();
        if (mark > until) {
            play_to(card, until);
            return;
        }
        if (setup_.double_buffer) {
            // Every half played by `until` at once: one note, an event each.
            uint64_t halves = updates_due(until) / setup_.updates;
            // first must be read before halves_played_ moves on, and next_mark_before needs the
            // new value. If 2 halves were played and 5 are now due, first is 3, the mark is the
            // last update of half 5, and three events are raised.
            uint64_t first = halves_played_ + 1;
            halves_played_ = halves;
            mark = next_mark_before();
            play_to(card, mark);
            if (tracing()) {
                if (first == halves)
                    trace_note("AO half " + std::to_string(halves) + " played at " + at_text(mark));
                else
                    trace_note("AO halves " + std::to_string(first) + " to " +
                               std::to_string(halves) + " played by " + at_text(mark));
            }
            card.raise_output(PRL_AO_EVT_DBHALF, halves - first + 1);
            // The next turn finds the following mark beyond until and plays the part of the half
            // already begun.
            continue;
        }
        play_to(card, mark);
        if (setup_.retrigger && (setup_.trigger_limit == 0 || triggers_ < setup_.trigger_limit)) {
            phase_ = Phase::Armed;
            // Triggers that came during the burst are passed over; one exactly at its end is
            // accepted.
            armed_since_ = mark;
            played_ = 0;
            continue;
        }
        finish(card);
        return;
    }
}

Ticks Waveform::next_due(const Card&) const {
    Ticks due = kNever;
    if (phase_ == Phase::Armed) due = next_trigger();
    else if (phase_ == Phase::Playing) due = next_mark();
    else return kNever;
    // Counted from the last step rather than from the next mark, which may be far off or never
    // come.
    if (phase_ == Phase::Playing && recording()) due = std::min(due, advanced_to_ + kRecordStep);
    // A stop moment already reached is left out, since it would otherwise stay due at once for
    // good.
    if (stop_at_ != kNever && stop_at_ > advanced_to_) due = std::min(due, stop_at_);
    return due;
}

// Skipping in pairs keeps the odd and even halves matched to their buffers. With 7 played and none
// reported, 6 are skipped and half 7 is reported; with 6 played, 4 are skipped and half 5 comes
// next.
bool Waveform::take_played_half() {
    if (halves_played_ <= halves_reported_) return false;
    // A program more than two halves behind has lost them; it goes on with
    // the recent ones, keeping the turn of the two buffers.
    while (halves_played_ - halves_reported_ > 2) halves_reported_ += 2;
    ++halves_reported_;
    return true;
}

// The last update played tells which pass is under way. The end leaves out the break, so during a
// break it already lies in the past and now is returned. Before the first update of a burst there
// is nothing to finish.
Ticks Waveform::end_of_pass_under_way(Ticks now) const {
    if (phase_ != Phase::Playing || played_ == 0) return now;
    uint64_t u = played_ - 1;
    Ticks end;
    if (setup_.double_buffer) {
        uint64_t h = u / setup_.updates;
        end = ticks_add(burst_at_, ticks_mul(ticks_of((h + 1) * setup_.updates), setup_.interval));
    } else {
        uint64_t p = u / setup_.updates;
        end =
            ticks_add(update_time(p * setup_.updates), ticks_mul(setup_.updates, setup_.interval));
    }
    return std::max(end, now);
}

// Adds up the bursts with their delays and the breaks between passes, plus ten seconds of margin.
// An endless output gets the margin alone, and a re-trigger limit of 0 counts as one burst.
Ticks Waveform::synchronous_limit() const {
    Ticks length = 0;
    uint64_t total = burst_updates();
    if (total != kEndless) {
        uint64_t bursts = setup_.retrigger ? std::max<uint32_t>(setup_.trigger_limit, 1) : 1;
        Ticks burst = ticks_add(ticks_mul(ticks_of(total), setup_.interval),
                                ticks_mul(setup_.iterations - 1, setup_.pass_break));
        length = ticks_mul(ticks_of(bursts),
                           ticks_add(burst, setup_.delay == kNever ? 0 : setup_.delay));
    }
    return ticks_add(ticks_add(started_at_, length), seconds_to_ticks(10.0));
}

void Waveform::clear(Card& card) {
    phase_ = Phase::Idle;
    ++serial_;
    stop_at_ = kNever;
    edges_.clear();
    OutputState& s = output_state(card);
    // Reset before any_running is asked below, so that this output does not hold its own
    // registrations.
    s.single_running = false;
    card.drop_pending(is_single_output_event);
    // The registrations go with the clear, unless a group output of the card
    // still plays from them.
    if (setup_.auto_reset && !s.any_running()) s.buffers.clear();
    trace_note("AO output cleared after " + std::to_string(codes_out_) + " codes");
    flush_recording();
    card.wake();
    card.quiesce();
}

// Ends the run like clear, but leaves pending events and buffer registrations alone and does not
// call quiesce.
void Waveform::stop(Card& card) {
    phase_ = Phase::Idle;
    ++serial_;
    stop_at_ = kNever;
    edges_.clear();
    output_state(card).single_running = false;
    flush_recording();
}

// Edges are also kept while a burst plays, because one may come after the burst's end but before
// advance has reached it; advance discards those that prove too early. Edges out of time order are
// refused, as the searches rely on that order, and beyond 1024 the oldest gives way.
void Waveform::digital_trigger(Card&, Ticks at) {
    if (!setup_.external || (phase_ != Phase::Armed && phase_ != Phase::Playing)) return;
    if (!edges_.empty() && at < edges_.back()) return;
    if (edges_.size() >= 1024) edges_.pop_front();
    edges_.push_back(at);
}

}  // namespace cardsim
