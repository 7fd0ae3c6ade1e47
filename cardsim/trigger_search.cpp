#include "cardsim/trigger_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "cardsim/config.h"
#include "cardsim/convert.h"
#include "cardsim/sampler.h"
#include "cardsim/trace.h"
#include "prlio/prlio.h"

namespace cardsim {
namespace {

// Port A edges kept for a run that has not looked at them yet.
constexpr size_t kMaxEdges = 1024;
// How far ahead of the clock, in real time, the analog trigger condition is
// searched for; the most scans the searches of one step of the card look
// at (the card's lock is let go between steps); and how far behind the
// clock a search may fall (a clock far faster than the card can be
// simulated at) before it gives that stretch up.
constexpr std::chrono::milliseconds kAnalogLookahead{20};
constexpr int64_t kAnalogScanBudget = int64_t{1} << 16;
constexpr int64_t kAnalogBehindLimit = int64_t{1} << 22;

bool has_input_callbacks(const Card& card) { return card.has_callbacks(CallbackSide::InputEx); }

// The outputs drive the inputs: an input is known only as the clock passes.
bool inputs_follow_outputs() { return cardsim::config().wiring.ao_to_ai; }

}  // namespace

void acquisition_note(const char* format, long long a, long long b) {
    if (!tracing()) return;
    char text[160];
    snprintf(text, sizeof text, format, a, b);
    trace_note(text);
}

TriggerSearch::TriggerSearch(const Card& card, uint32_t source, const AnalogTrigger& analog,
                             uint16_t first_channel, uint32_t scan_interval, Ticks armed_at)
    : source_(source),
      analog_(analog),
      channel_(first_channel),
      scan_interval_(scan_interval),
      armed_at_(armed_at),
      ignore_upto_(armed_at - 1),
      schedule_(&trigger_for(cardsim::config(), card.model->code, card.number)) {}

void TriggerSearch::begin_step() { step_scans_left_ = kAnalogScanBudget; }

Ticks TriggerSearch::find(Card& card, Ticks now) {
    if (source_ == PRL_AI_TRGSRC_ANALOG) return find_analog(card, now);
    if (source_ == PRL_AI_TRGSRC_EXTD) return find_digital(now);
    return kNever;
}

Ticks TriggerSearch::next_due(const Card& card) const {
    if (source_ == PRL_AI_TRGSRC_EXTD) {
        Ticks due = next_pulse_time();
        if (!edges_.empty()) due = std::min(due, edges_.front());
        return due;
    }
    if (source_ != PRL_AI_TRGSRC_ANALOG) return kNever;
    // A crossing found ahead of the clock, or the end of the stretch
    // searched so far (nothing can come before it).  Tested as the clock
    // passes (the outputs drive the inputs): every millisecond for a
    // program with input callbacks, every 10 ms otherwise.
    if (predicted_ != kNever) return predicted_;
    if (!inputs_follow_outputs()) return std::max(frontier(), now_ticks());
    return now_ticks() + ticks_in(std::chrono::milliseconds(has_input_callbacks(card) ? 1 : 10));
}

Ticks TriggerSearch::service_due(Ticks now) const {
    if (source_ != PRL_AI_TRGSRC_ANALOG || predicted_ != kNever || inputs_follow_outputs())
        return kNever;
    Ticks half_ahead = ticks_in(kAnalogLookahead / 2);
    return std::max(now, frontier() - half_ahead);
}

void TriggerSearch::add_edge(Ticks at) {
    if (edges_.size() >= kMaxEdges) edges_.pop_front();
    edges_.insert(std::upper_bound(edges_.begin(), edges_.end(), at), at);
}

void TriggerSearch::drop_upto(Ticks now) {
    acquisition_note("AI triggers up to tick %lld dropped: blocks come faster than the card serves",
                     now - armed_at_);
    ignore_upto_ = now;
    edges_.clear();
    skip_pulses_upto(now);
}

// ---------------------------------------------------------------------------
// External digital

// The card's [trigger] pulses in ticks: the first after the start call, and
// the period (at least one tick: the card sees no finer pulse train).
Ticks TriggerSearch::pulse_first() const {
    return std::max<Ticks>(0, clamp_ticks(std::round(schedule_->first * kTicksPerSecond)));
}

Ticks TriggerSearch::pulse_period() const {
    const TriggerSchedule& s = *schedule_;
    return s.period > 0 ? std::max<Ticks>(1, clamp_ticks(std::round(s.period * kTicksPerSecond)))
                        : 0;
}

Ticks TriggerSearch::next_pulse_time() const {
    if (!schedule_) return kNever;
    const TriggerSchedule& s = *schedule_;
    if (!s.enabled) return kNever;
    int64_t i = next_pulse_;
    if (s.count > 0 && i >= s.count) return kNever;
    Ticks period = pulse_period();
    if (i > 0 && period == 0) return kNever;
    return ticks_add(armed_at_ + pulse_first(), ticks_mul(i, period));
}

void TriggerSearch::skip_pulses_upto(Ticks t) {
    if (!schedule_) return;
    Ticks period = pulse_period();
    Ticks first = armed_at_ + pulse_first();
    if (period == 0 || t < first) return;
    // The first pulse after t.
    int64_t i = (t - first) / period + 1;
    if (i > next_pulse_) next_pulse_ = i;
}

Ticks TriggerSearch::find_digital(Ticks now) {
    for (;;) {
        Ticks pulse = next_pulse_time();
        Ticks edge = edges_.empty() ? kNever : edges_.front();
        Ticks t = std::min(pulse, edge);
        if (t == kNever || t > now) return kNever;
        if (pulse <= edge) ++next_pulse_;
        else edges_.pop_front();
        if (t < armed_at_) continue;
        if (t <= ignore_upto_) {
            // Every pulse up to the end of the block is ignored at once.
            int64_t before = next_pulse_;
            if (pulse <= edge) skip_pulses_upto(ignore_upto_);
            long long skipped = 1 + (next_pulse_ - before);
            if (skipped == 1)
                acquisition_note("AI trigger ignored at tick %lld: a block is under way",
                                 t - armed_at_);
            else
                acquisition_note("AI %lld triggers ignored from tick %lld: a block is under way",
                                 skipped, t - armed_at_);
            continue;
        }
        return t;
    }
}

// ---------------------------------------------------------------------------
// Analog

Ticks TriggerSearch::frontier() const {
    return ticks_add(armed_at_, ticks_mul(next_scan_, scan_interval_));
}

void TriggerSearch::restart_analog_at(int64_t scan) {
    next_scan_ = scan;
    have_prev_ = false;
    primed_ = false;
}

Ticks TriggerSearch::find_analog(Card& card, Ticks now) {
    if (card.ai_range[channel_] != searched_range_) {
        // The range of the trigger channel changed: what was searched ahead
        // with the old one is searched again from the present.
        if (searched_range_ != 0 && frontier() > now)
            restart_analog_at((now - armed_at_) / scan_interval_ + 1);
        predicted_ = kNever;
        searched_range_ = card.ai_range[channel_];
    }
    if (predicted_ != kNever) {
        // A crossing found ahead of the clock is due when the clock gets there.
        if (predicted_ > now) return kNever;
        Ticks t = predicted_;
        predicted_ = kNever;
        return t;
    }
    bool ahead = !inputs_follow_outputs();
    Ticks horizon = ahead ? ticks_add(now, ticks_in(kAnalogLookahead)) : now;
    // A search that has fallen further behind than its budget gives that
    // stretch up.
    if (now > frontier() && (now - frontier()) / scan_interval_ > kAnalogBehindLimit) {
        restart_analog_at((now - armed_at_) / scan_interval_ - kAnalogScanBudget);
        acquisition_note("AI analog trigger search behind the clock: skipped to scan %lld",
                         next_scan_);
    }
    InputRange range = *input_range(card.ai_range[channel_]);
    double high = (analog_.high - 128) / 128.0 * range.full_scale;
    double low = (analog_.low - 128) / 128.0 * range.full_scale;
    InputSampler input(card, channel_, scan_interval_);
    for (; step_scans_left_ > 0; --step_scans_left_) {
        Ticks t = frontier();
        if (t > horizon) return kNever;
        ++next_scan_;
        double v = input_volts_of(input.code_at(t), range);
        double p = prev_;
        bool seen = have_prev_;
        bool hit = false;
        switch (analog_.condition) {
            case PRL_AIO_ANATRIG_BELOW_LOW: hit = seen && p >= low && v < low; break;
            case PRL_AIO_ANATRIG_ABOVE_HIGH: hit = seen && p <= high && v > high; break;
            case PRL_AIO_ANATRIG_INSIDE: {
                bool was_in = p >= low && p <= high;
                bool is_in = v >= low && v <= high;
                hit = seen && !was_in && is_in;
                break;
            }
            case PRL_AIO_ANATRIG_HIGH_HYST:
                if (v < low) primed_ = true;
                else if (primed_ && v > high) hit = true;
                break;
            case PRL_AIO_ANATRIG_LOW_HYST:
                if (v > high) primed_ = true;
                else if (primed_ && v < low) hit = true;
                break;
        }
        prev_ = v;
        have_prev_ = true;
        if (!hit) continue;
        primed_ = false;
        if (t <= ignore_upto_) continue;
        if (t > now) {
            predicted_ = t;
            return kNever;
        }
        return t;
    }
    return kNever;
}

}  // namespace cardsim
