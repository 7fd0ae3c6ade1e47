#include "cardsim/acquisition.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "cardsim/config.h"
#include "cardsim/convert.h"
#include "cardsim/sampler.h"
#include "cardsim/trace.h"
#include "prlio/prlio.h"

namespace cardsim {
namespace {

constexpr int64_t kNoLimit = INT64_MAX;
// The converters take a microsecond: shorter intervals are refused.
constexpr uint32_t kMinInterval = 40;
// A synchronous run not complete this long after its data are due is given up.
constexpr double kSyncGraceSeconds = 10.0;
// Longest list of a multi-channel scan.
constexpr uint16_t kMaxScanList = 256;
// Port A edges kept for a run that has not looked at them yet.
constexpr size_t kMaxEdges = 1024;
// Re-triggered blocks one step of the engine completes at most.  Blocks that
// come faster than the card can be simulated (a trigger period of ticks with
// blocks of a few samples at a high time scale) are dropped beyond it, as a
// card drops the triggers it cannot serve.
constexpr int kMaxBlocksPerStep = 256;
// How far ahead of the clock, in real time, the analog trigger condition is
// searched for; the most scans one search looks at (the card's lock is let
// go between searches); and how far behind the clock a search may fall (a
// clock far faster than the card can be simulated at) before it gives that
// stretch up.
constexpr std::chrono::milliseconds kAnalogLookahead{20};
constexpr int64_t kAnalogScanBudget = int64_t{1} << 16;
constexpr int64_t kAnalogBehindLimit = int64_t{1} << 22;

bool has_input_callbacks(const Card& card) {
    for (const auto& entry : card.callbacks)
        if (entry.first.first == CallbackSide::InputEx) return true;
    return false;
}

void drop_pending_input_events(Card& card) {
    auto& q = card.pending;
    q.erase(std::remove_if(q.begin(), q.end(),
                           [](const Card::Pending& p) { return p.side == CallbackSide::InputEx; }),
            q.end());
}

void note(const char* format, long long a, long long b = 0) {
    if (!tracing()) return;
    char text[160];
    snprintf(text, sizeof text, format, a, b);
    trace_note(text);
}

bool stop_point_mode(uint32_t mode) {
    return mode == PRL_AI_TRGMOD_PRE || mode == PRL_AI_TRGMOD_MIDDLE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Configuration

int16_t Acquisition::configure(uint16_t config_word, uint32_t trigger_word, uint32_t count1,
                               uint32_t count2, uint32_t count3, uint16_t auto_reset) {
    if (run.active) return PRL_ERR_BUSY;
    if (config_word & ~PRL_AI_CFG_VALID_MASK) return PRL_ERR_INVALID_ARGUMENT;
    if (trigger_word & ~PRL_AI_TRG_VALID_MASK) return PRL_ERR_INVALID_ARGUMENT;
    uint32_t source = trigger_word & PRL_AI_TRGSRC_MASK;
    uint32_t mode = trigger_word & PRL_AI_TRGMOD_MASK;
    bool retrig = trigger_word & PRL_AI_TRG_RETRIG;
    if (source == PRL_AI_TRGSRC_MASK) return PRL_ERR_INVALID_ARGUMENT;
    if (retrig && (stop_point_mode(mode) || source == PRL_AI_TRGSRC_SOFT))
        return PRL_ERR_INVALID_ARGUMENT;
    if (auto_reset > 1) return PRL_ERR_INVALID_ARGUMENT;
    config = AiConfig{config_word, trigger_word, count1, count2, count3, auto_reset};
    return PRL_NO_ERROR;
}

int16_t Acquisition::configure_analog_trigger(uint16_t time_base, uint16_t condition, uint16_t high,
                                              uint16_t low) {
    if (run.active) return PRL_ERR_BUSY;
    if (time_base != PRL_AIO_TIMEBASE_INTERNAL) return PRL_ERR_INVALID_ARGUMENT;
    if ((condition & ~PRL_AIO_ANATRIG_MASK) || condition > PRL_AIO_ANATRIG_LOW_HYST)
        return PRL_ERR_INVALID_ARGUMENT;
    if (high > 255 || low > 255) return PRL_ERR_INVALID_ARGUMENT;
    analog = AnalogTrigger{condition, high, low};
    return PRL_NO_ERROR;
}

int16_t Acquisition::set_double_buffer(uint16_t enable) {
    if (enable > 1) return PRL_ERR_INVALID_ARGUMENT;
    if (run.active) return PRL_ERR_BUSY;
    double_buffer = enable == 1;
    return PRL_NO_ERROR;
}

int16_t Acquisition::setup_buffer(void* data, uint32_t count, uint16_t* id) {
    if (!data || !id) return PRL_ERR_NULL_POINTER;
    if (count == 0) return PRL_ERR_INVALID_ARGUMENT;
    if (buffers.size() >= PRL_MAX_BUFFERS) return PRL_ERR_RESOURCE;
    buffers.push_back({static_cast<int16_t*>(data), count});
    *id = static_cast<uint16_t>(buffers.size() - 1);
    return PRL_NO_ERROR;
}

int16_t Acquisition::reset_buffers() {
    if (run.active) return PRL_ERR_BUSY;
    buffers.clear();
    return PRL_NO_ERROR;
}

// ---------------------------------------------------------------------------
// Time of the samples

Ticks Acquisition::sample_time(int64_t k) const {
    if (run.conv_start == kNever) return kNever;
    int64_t n = static_cast<int64_t>(run.channels.size());
    int64_t scan = k / n;
    int64_t i = k % n;
    Ticks offset = ticks_add(ticks_mul(scan, run.scan_interval),
                             run.simultaneous ? 0 : i * static_cast<int64_t>(run.samp_interval));
    return ticks_add(run.conv_start, offset);
}

int64_t Acquisition::samples_due(Ticks t) const {
    if (run.conv_start == kNever || t < run.conv_start) return 0;
    int64_t n = static_cast<int64_t>(run.channels.size());
    Ticks d = t - run.conv_start;
    int64_t scans = d / run.scan_interval;
    Ticks rem = d - scans * run.scan_interval;
    int64_t in_scan = run.simultaneous ? n : std::min<int64_t>(n, rem / run.samp_interval + 1);
    return scans * n + in_scan;
}

int64_t Acquisition::limit() const {
    switch (run.shape) {
        case RunShape::Linear:
        case RunShape::Retrigger: return run.count;
        case RunShape::Circular:
        case RunShape::Double: return run.stop_index >= 0 ? run.stop_index : kNoLimit;
    }
    return kNoLimit;
}

// ---------------------------------------------------------------------------
// The engine's steps

void Acquisition::produce(Card& card, Ticks upto) {
    if (!run.acquiring || run.conv_start == kNever) return;
    int64_t target = std::min(samples_due(upto), limit());
    if (target <= run.produced) return;
    // Samples that later ones overwrite before anyone can see them are not
    // computed: a ring keeps its last `count`, a double buffer its last two
    // halves.
    int64_t from = run.produced;
    if (run.shape == RunShape::Circular) from = std::max(from, target - run.count);
    if (run.shape == RunShape::Double) from = std::max(from, target - 2 * int64_t{run.count});

    int64_t n = static_cast<int64_t>(run.channels.size());
    int64_t scan = from / n;
    int64_t i = from % n;
    int64_t pos =
        run.shape == RunShape::Linear || run.shape == RunShape::Retrigger ? from : from % run.count;
    int half = run.shape == RunShape::Double ? static_cast<int>((from / run.count) & 1) : 0;
    int16_t* dest = run.buf[half];
    Ticks scan_time = run.conv_start + scan * run.scan_interval;
    make_input_samplers(card, run.channels, run.scan_interval, samplers);
    Ticks spacing = run.simultaneous ? 0 : static_cast<Ticks>(run.samp_interval);
    bool wraps = run.shape != RunShape::Linear && run.shape != RunShape::Retrigger;
    for (int64_t k = from; k < target;) {
        // The samples up to the end of the buffer (of the half), at most.
        int64_t m = wraps ? std::min<int64_t>(target - k, run.count - pos) : target - k;
        fill_scans(samplers, dest + pos, m, static_cast<size_t>(i), scan_time, spacing);
        k += m;
        pos += m;
        i += m;
        scan_time += i / n * run.scan_interval;
        i %= n;
        if (pos == run.count && wraps) {
            pos = 0;
            if (run.shape == RunShape::Double) {
                half ^= 1;
                dest = run.buf[half];
            }
        }
    }
    if (run.shape == RunShape::Double) {
        int64_t done = target / run.count;
        if (done > run.halves_done) halves_completed(card, done);
    }
    run.produced = target;
}

void Acquisition::halves_completed(Card& card, int64_t done) {
    // However many halves completed since the last step, the work is the
    // same: one overrun test (the last of them, against the last handled),
    // one note and one event (merged with one still pending).
    int64_t first = run.halves_done;
    int64_t last = done - 1;
    run.halves_done = done;
    if (last >= 1 && run.handled_upto < last) {
        run.overrun = true;
        note("AI overrun: half %lld completed before half %lld was handled", last, last - 1);
    }
    if (last == first) note("AI half %lld complete", last);
    else note("AI halves %lld to %lld complete", first, last);
    card.raise(CallbackSide::InputEx, PRL_AI_EVT_DBHALF);
}

void Acquisition::complete(Card& card) {
    if (run.shape == RunShape::Retrigger) {
        ++run.blocks_done;
        run.busy_until = sample_time(int64_t{run.count} - 1);
        run.acquiring = false;
        note("AI block %lld complete", run.blocks_done);
        if (run.count2 != 0 && run.blocks_done >= run.count2) end_run(card);
        else run.waiting_trigger = true;
        return;
    }
    end_run(card);
}

void Acquisition::end_run(Card& card) {
    run.ended = true;
    run.acquiring = false;
    run.waiting_trigger = false;
    completed_gen = run.gen;
    if (run.file && run.shape != RunShape::Double) write_valid_data();
    note("AI run ended by itself after %lld samples", run.produced);
    card.raise(CallbackSide::InputEx, PRL_AI_EVT_END);
    changed.notify_all();
}

Ticks Acquisition::delay_end(Ticks trigger) const {
    if (run.trig_mode != PRL_AI_TRGMOD_DELAY || run.count1 == 0) return trigger;
    if (run.delay_external) {
        // count1 rising edges of the delay-counter source after the trigger.
        double f = cardsim::config().counter.source_frequency;
        if (f <= 0) return kNever;
        double first = std::floor(ticks_to_seconds(trigger) * f) + 1;
        double end = (first + run.count1 - 1) / f;
        return std::max(trigger, clamp_ticks(std::ceil(end * kTicksPerSecond)));
    }
    if (run.delay_in_scans) return ticks_add(trigger, ticks_mul(run.count1, run.scan_interval));
    return ticks_add(trigger, run.count1);
}

void Acquisition::accept_trigger(Card& card, Ticks at, bool raise_event) {
    run.trigger_at = at;
    run.waiting_trigger = false;
    if (raise_event) {
        note("AI trigger accepted at tick %lld", at - run.armed_at);
        card.raise(CallbackSide::InputEx, PRL_AI_EVT_TRIGGER);
    }
    bool stop_point = stop_point_mode(run.trig_mode) &&
                      (run.shape == RunShape::Circular || run.shape == RunShape::Double);
    if (stop_point) {
        // The run has converted since its start; it stops count1 samples
        // after the first sample at or after the trigger (at it, pre).
        int64_t first_after = samples_due(at - 1);
        run.stop_index =
            first_after + (run.trig_mode == PRL_AI_TRGMOD_MIDDLE ? int64_t{run.count1} : 0);
        return;
    }
    run.conv_start = delay_end(at);
    run.produced = 0;
    run.acquiring = true;
}

// The [trigger] pulses in ticks: the first after the start call, and the
// period (at least one tick: the card sees no finer pulse train).
static Ticks pulse_first() {
    return std::max<Ticks>(
        0, clamp_ticks(std::round(cardsim::config().trigger.first * kTicksPerSecond)));
}
static Ticks pulse_period() {
    const TriggerSchedule& s = cardsim::config().trigger;
    return s.period > 0 ? std::max<Ticks>(1, clamp_ticks(std::round(s.period * kTicksPerSecond)))
                        : 0;
}

Ticks Acquisition::next_pulse_time() const {
    const TriggerSchedule& s = cardsim::config().trigger;
    if (!s.enabled) return kNever;
    int64_t i = run.next_pulse;
    if (s.count > 0 && i >= s.count) return kNever;
    Ticks period = pulse_period();
    if (i > 0 && period == 0) return kNever;
    return ticks_add(run.armed_at + pulse_first(), ticks_mul(i, period));
}

void Acquisition::skip_pulses_upto(Ticks t) {
    Ticks period = pulse_period();
    Ticks first = run.armed_at + pulse_first();
    if (period == 0 || t < first) return;
    // The first pulse after t.
    int64_t i = (t - first) / period + 1;
    if (i > run.next_pulse) run.next_pulse = i;
}

Ticks Acquisition::find_trigger(Card& card, Ticks now) {
    if (run.source == PRL_AI_TRGSRC_ANALOG) return find_analog_trigger(card, now);
    if (run.source != PRL_AI_TRGSRC_EXTD) return kNever;
    for (;;) {
        Ticks pulse = next_pulse_time();
        Ticks edge = run.edges.empty() ? kNever : run.edges.front();
        Ticks t = std::min(pulse, edge);
        if (t == kNever || t > now) return kNever;
        if (pulse <= edge) ++run.next_pulse;
        else run.edges.pop_front();
        if (t < run.armed_at) continue;
        if (t <= run.busy_until) {
            // Every pulse up to the end of the block is ignored at once.
            int64_t before = run.next_pulse;
            if (pulse <= edge) skip_pulses_upto(run.busy_until);
            long long skipped = 1 + (run.next_pulse - before);
            if (skipped == 1)
                note("AI trigger ignored at tick %lld: a block is under way", t - run.armed_at);
            else
                note("AI %lld triggers ignored from tick %lld: a block is under way", skipped,
                     t - run.armed_at);
            continue;
        }
        return t;
    }
}

Ticks Acquisition::analog_frontier() const {
    return ticks_add(run.armed_at, ticks_mul(run.analog_next_scan, run.scan_interval));
}

Ticks Acquisition::find_analog_trigger(Card& card, Ticks now) {
    uint16_t ch = run.channels[0];
    if (card.ai_range[ch] != run.analog_range) {
        // The range of the trigger channel changed: what was searched ahead
        // with the old one is searched again from the present.
        if (run.analog_range != 0 && analog_frontier() > now) {
            run.analog_next_scan = (now - run.armed_at) / run.scan_interval + 1;
            run.analog_have_prev = false;
            run.analog_primed = false;
        }
        run.analog_pred = kNever;
        run.analog_range = card.ai_range[ch];
    }
    if (run.analog_pred != kNever) {
        // A crossing found ahead of the clock is due when the clock gets there.
        if (run.analog_pred > now) return kNever;
        Ticks t = run.analog_pred;
        run.analog_pred = kNever;
        return t;
    }
    // The input of a channel depends on nothing but the clock unless the
    // outputs drive it: then the condition is searched for ahead of the
    // clock, so that the crossing is known before it comes and its trigger
    // is on time.  Otherwise it is tested as the clock passes.
    bool ahead = !cardsim::config().wiring.ao_to_ai;
    Ticks horizon = ahead ? ticks_add(now, ticks_in(kAnalogLookahead)) : now;
    // A search that has fallen further behind than its budget (a clock far
    // faster than the card can be simulated at) gives that stretch up.
    if (now > analog_frontier() &&
        (now - analog_frontier()) / run.scan_interval > kAnalogBehindLimit) {
        run.analog_next_scan = (now - run.armed_at) / run.scan_interval - kAnalogScanBudget;
        run.analog_have_prev = false;
        run.analog_primed = false;
        note("AI analog trigger search behind the clock: skipped to scan %lld",
             run.analog_next_scan);
    }
    InputRange range = *input_range(card.ai_range[ch]);
    double high = (run.analog.high - 128) / 128.0 * range.full_scale;
    double low = (run.analog.low - 128) / 128.0 * range.full_scale;
    InputSampler input(card, ch, run.scan_interval);
    for (int64_t budget = kAnalogScanBudget; budget > 0; --budget) {
        Ticks t = analog_frontier();
        if (t > horizon) return kNever;
        ++run.analog_next_scan;
        double v = input_volts_of(input.code_at(t), range);
        double p = run.analog_prev;
        bool seen = run.analog_have_prev;
        bool hit = false;
        switch (run.analog.condition) {
            case PRL_AIO_ANATRIG_BELOW_LOW: hit = seen && p >= low && v < low; break;
            case PRL_AIO_ANATRIG_ABOVE_HIGH: hit = seen && p <= high && v > high; break;
            case PRL_AIO_ANATRIG_INSIDE: {
                bool was_in = p >= low && p <= high;
                bool is_in = v >= low && v <= high;
                hit = seen && !was_in && is_in;
                break;
            }
            case PRL_AIO_ANATRIG_HIGH_HYST:
                if (v < low) run.analog_primed = true;
                else if (run.analog_primed && v > high) hit = true;
                break;
            case PRL_AIO_ANATRIG_LOW_HYST:
                if (v > high) run.analog_primed = true;
                else if (run.analog_primed && v < low) hit = true;
                break;
        }
        run.analog_prev = v;
        run.analog_have_prev = true;
        if (!hit) continue;
        run.analog_primed = false;
        if (t <= run.busy_until) continue;
        if (t > now) {
            run.analog_pred = t;
            return kNever;
        }
        return t;
    }
    return kNever;
}

void Acquisition::advance(Card& card, Ticks now) {
    int blocks = 0;
    while (run.active && !run.ended) {
        if (run.shape == RunShape::Retrigger && run.waiting_trigger &&
            ++blocks > kMaxBlocksPerStep && run.busy_until < now) {
            note("AI triggers up to tick %lld dropped: blocks come faster than the card serves",
                 now - run.armed_at);
            run.busy_until = now;
            run.edges.clear();
            skip_pulses_upto(now);
        }
        if (run.waiting_trigger) {
            Ticks t = find_trigger(card, now);
            if (t == kNever) {
                produce(card, now);  // a ring converts while it waits
                break;
            }
            produce(card, t - 1);  // the samples before the trigger
            accept_trigger(card, t, true);
            continue;
        }
        if (!run.acquiring) break;
        produce(card, now);
        if (run.produced < limit()) break;
        complete(card);
    }
}

Ticks Acquisition::next_due(const Card& card) const {
    if (!run.active || run.ended) return kNever;
    Ticks due = kNever;
    if (run.waiting_trigger) {
        if (run.source == PRL_AI_TRGSRC_EXTD) {
            due = next_pulse_time();
            if (!run.edges.empty()) due = std::min(due, run.edges.front());
        } else if (run.source == PRL_AI_TRGSRC_ANALOG) {
            // A crossing found ahead of the clock, or the end of the stretch
            // searched so far (nothing can come before it).  Tested as the
            // clock passes (the outputs drive the inputs): every millisecond
            // for a program with input callbacks, every 10 ms otherwise.
            if (run.analog_pred != kNever) due = run.analog_pred;
            else if (!cardsim::config().wiring.ao_to_ai)
                due = std::max(analog_frontier(), now_ticks());
            else
                due = now_ticks() +
                      ticks_in(std::chrono::milliseconds(has_input_callbacks(card) ? 1 : 10));
        }
    }
    if (run.acquiring && run.conv_start != kNever) {
        int64_t lim = limit();
        if (lim != kNoLimit && lim > run.produced) due = std::min(due, sample_time(lim - 1));
        if (run.shape == RunShape::Double)
            due = std::min(due, sample_time((run.halves_done + 1) * int64_t{run.count} - 1));
    }
    return due;
}

Ticks Acquisition::service_due(const Card& card, Ticks now) const {
    Ticks due = next_due(card);
    if (!run.active || run.ended) return due;
    Ticks slice = std::max<Ticks>(1, ticks_in(kSlice));
    // The analog search keeps ahead of the clock.
    if (run.waiting_trigger && run.source == PRL_AI_TRGSRC_ANALOG && run.analog_pred == kNever &&
        !cardsim::config().wiring.ao_to_ai) {
        Ticks half_ahead = ticks_in(kAnalogLookahead / 2);
        due = std::min(due, std::max(now, analog_frontier() - half_ahead));
    }
    // Samples are written as the clock passes them, a slice at a time: the
    // next step is a slice after this one, or a slice after the step that a
    // napping check call makes when its nap ends within the slice.
    if (run.acquiring && run.conv_start != kNever && run.produced < limit()) {
        Ticks next = ticks_add(now, slice);
        if (card.poll_step_at > now && card.poll_step_at <= next)
            next = ticks_add(card.poll_step_at, slice);
        due = std::min(due, std::max(next, run.conv_start));
    }
    return due;
}

void Acquisition::digital_trigger(Card& card, Ticks at) {
    if (!run.active || run.ended || run.source != PRL_AI_TRGSRC_EXTD) return;
    if (!run.waiting_trigger && run.shape != RunShape::Retrigger) return;
    if (run.edges.size() >= kMaxEdges) run.edges.pop_front();
    run.edges.insert(std::upper_bound(run.edges.begin(), run.edges.end(), at), at);
    changed.notify_all();
}

void Acquisition::stop(Card& card) {
    if (run.active) finish(card, true);
}

// ---------------------------------------------------------------------------
// Data files

void Acquisition::note_file_error() {
    if (run.file_failed) return;
    run.file_failed = true;
    run.file_errno = run.file->error();
    if (tracing()) trace_note("AI data file " + run.file->path() + ": " + strerror(run.file_errno));
}

// The valid data of a single-buffer run, oldest first.
void Acquisition::write_valid_data() {
    if (!run.file || run.file_written) return;
    run.file_written = true;
    ClearReport r = report();
    uint32_t ring = run.shape == RunShape::Circular ? run.count : r.start_pos + r.count;
    uint32_t first = std::min(r.count, ring - r.start_pos);
    bool ok = run.file->append(run.buf[0] + r.start_pos, first);
    if (ok && first < r.count) ok = run.file->append(run.buf[0], r.count - first);
    if (!ok) note_file_error();
}

int16_t Acquisition::finish(Card& card, bool drop_events) {
    int16_t status = PRL_NO_ERROR;
    if (run.file) {
        if (run.shape == RunShape::Double) {
            // The partly filled half follows the last completed half when
            // that half is in the file: the file then ends with the samples
            // in the order acquired (halves lost to an overrun earlier are
            // the gap the overrun indication reported).
            if (run.next_filed_half == run.halves_done) {
                uint32_t partial = report().count;
                if (!run.file->append(run.buf[run.halves_done & 1], partial)) note_file_error();
            }
        } else {
            write_valid_data();
        }
        if (!run.file->close()) note_file_error();
        if (run.file_failed) {
            status = PRL_ERR_FILE;
            errno = run.file_errno;
        }
        run.file.reset();
    }
    if (drop_events) drop_pending_input_events(card);
    if (config.auto_reset) buffers.clear();
    run.active = false;
    run.acquiring = false;
    run.waiting_trigger = false;
    run.edges.clear();
    changed.notify_all();
    return status;
}

// ---------------------------------------------------------------------------
// The calls

int16_t Acquisition::start(Card& card, std::unique_lock<std::mutex>& lock,
                           const std::vector<uint16_t>& channels, uint16_t buf_id, uint64_t samples,
                           uint32_t scan_interval, uint32_t samp_interval, uint16_t mode,
                           const char* file_base) {
    if (mode != PRL_SYNCH_OP && mode != PRL_ASYNCH_OP) return PRL_ERR_INVALID_ARGUMENT;
    if (run.active) return PRL_ERR_BUSY;
    if (channels.empty() || channels.size() > kMaxScanList) return PRL_ERR_INVALID_ARGUMENT;
    for (uint16_t ch : channels)
        if (ch >= card.model->ai_channels) return PRL_ERR_INVALID_CHANNEL;
    if (buf_id >= buffers.size()) return PRL_ERR_INVALID_BUFFER;
    bool dbl = double_buffer;
    if (dbl && buffers.size() < 2) return PRL_ERR_INVALID_BUFFER;
    bool simultaneous = card.model->simultaneous;
    if (scan_interval == 0 || samp_interval == 0) return PRL_ERR_INVALID_ARGUMENT;
    if ((simultaneous ? scan_interval : samp_interval) < kMinInterval)
        return PRL_ERR_INVALID_ARGUMENT;
    if (!simultaneous && uint64_t{samp_interval} * channels.size() > scan_interval)
        return PRL_ERR_INVALID_ARGUMENT;
    if (samples == 0) return PRL_ERR_INVALID_ARGUMENT;
    if (samples > buffers[0].size || (dbl && samples > buffers[1].size))
        return PRL_ERR_BUFFER_OVERFLOW;

    uint32_t source = config.trigger_word & PRL_AI_TRGSRC_MASK;
    uint32_t tmode = config.trigger_word & PRL_AI_TRGMOD_MASK;
    bool retrig = config.trigger_word & PRL_AI_TRG_RETRIG;
    if (retrig && dbl) return PRL_ERR_INVALID_ARGUMENT;
    // A synchronous start must be able to end by itself.
    if (mode == PRL_SYNCH_OP && (dbl || (retrig && config.count2 == 0)))
        return PRL_ERR_INVALID_ARGUMENT;
    if (file_base && !*file_base) return PRL_ERR_INVALID_ARGUMENT;

    std::unique_ptr<DatFile> file;
    if (file_base) {
        DatHeader header;
        header.card_type = card.model->code;
        header.card_number = static_cast<uint16_t>(card.number);
        for (uint16_t ch : channels) header.ranges.push_back(card.ai_range[ch]);
        header.scan_interval = scan_interval;
        header.samp_interval = samp_interval;
        int err = 0;
        file = DatFile::create(std::string(file_base) + ".dat", header, &err);
        if (!file) {
            errno = err;
            return PRL_ERR_FILE;
        }
    }

    run = AiRun{};
    run.active = true;
    run.gen = next_gen++;
    run.shape = retrig                   ? RunShape::Retrigger
                : dbl                    ? RunShape::Double
                : stop_point_mode(tmode) ? RunShape::Circular
                                         : RunShape::Linear;
    run.channels = channels;
    run.simultaneous = simultaneous;
    run.scan_interval = scan_interval;
    run.samp_interval = samp_interval;
    run.count = static_cast<uint32_t>(samples);
    run.buf[0] = buffers[0].data;
    run.buf[1] = dbl ? buffers[1].data : nullptr;
    run.source = source;
    run.trig_mode = tmode;
    run.count1 = config.count1;
    run.count2 = config.count2;
    run.delay_in_scans = config.trigger_word & PRL_AI_TRG_DLY_IN_SCANS;
    run.delay_external = config.config_word & PRL_AI_CFG_DLY_EXTSRC;
    run.analog = analog;
    run.file = std::move(file);
    run.armed_at = now_ticks();
    run.busy_until = run.armed_at - 1;
    if (stop_point_mode(tmode)) {
        // Ring and about runs convert from the start on.
        run.conv_start = run.armed_at;
        run.acquiring = true;
    }
    if (source == PRL_AI_TRGSRC_SOFT) accept_trigger(card, run.armed_at, false);
    else run.waiting_trigger = true;
    card.wake_service();
    if (mode == PRL_ASYNCH_OP) return PRL_NO_ERROR;

    // Synchronous: wait, with the lock released, until the data are complete.
    uint64_t gen = run.gen;
    int64_t scans = static_cast<int64_t>((samples + channels.size() - 1) / channels.size());
    int64_t blocks = retrig ? run.count2 : 1;
    // The time the data need: every block with its delay, after the first
    // trigger pulse (a run with a later trigger has its grace to wait).
    Ticks block = ticks_add(ticks_mul(scans + 1, scan_interval), delay_end(0));
    Ticks deadline = ticks_add(ticks_add(run.armed_at, ticks_mul(blocks, block)),
                               seconds_to_ticks(kSyncGraceSeconds));
    for (;;) {
        Ticks now = now_ticks();
        card.advance_all(now);
        if (completed_gen == gen) {
            // The events of the run (its end) are still delivered.
            return run.active && run.gen == gen ? finish(card, false) : PRL_NO_ERROR;
        }
        if (!run.active || run.gen != gen)
            return card.released ? PRL_ERR_INVALID_CARD : PRL_ERR_NOT_RUNNING;
        if (now > deadline) {
            note("AI synchronous run given up after %lld samples", run.produced);
            finish(card, true);
            card.quiesce(lock);
            return PRL_ERR_TIMEOUT;
        }
        Ticks due = std::min(card.next_due_all(), deadline);
        auto wake = std::min(real_time_of(due),
                             std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        changed.wait_until(lock, wake);
    }
}

ClearReport Acquisition::report() const {
    ClearReport r;
    switch (run.shape) {
        case RunShape::Linear: r.count = static_cast<uint32_t>(run.produced); break;
        case RunShape::Circular:
            r.start_pos = run.produced > run.count ? static_cast<uint32_t>(run.produced % run.count)
                                                   : 0;
            r.count = static_cast<uint32_t>(std::min<int64_t>(run.produced, run.count));
            break;
        case RunShape::Double:
            r.count = static_cast<uint32_t>(run.produced - run.halves_done * int64_t{run.count});
            break;
        case RunShape::Retrigger:
            r.count = run.acquiring         ? static_cast<uint32_t>(run.produced)
                      : run.blocks_done > 0 ? run.count
                                            : 0;
            break;
    }
    return r;
}

int16_t Acquisition::check(uint32_t* stopped, uint32_t* count, bool& idle) {
    if (!run.active) return PRL_ERR_NOT_RUNNING;
    if (!stopped || !count) return PRL_ERR_NULL_POINTER;
    *stopped = run.ended ? 1 : 0;
    *count = report().count;
    idle = !run.ended;
    return PRL_NO_ERROR;
}

int16_t Acquisition::clear(Card& card, std::unique_lock<std::mutex>& lock, uint32_t* start_pos,
                           uint32_t* count) {
    if (!run.active) return PRL_ERR_NOT_RUNNING;
    if (!start_pos || !count) return PRL_ERR_NULL_POINTER;
    ClearReport r = report();
    *start_pos = r.start_pos;
    *count = r.count;
    note("AI run cleared with %lld samples in the last part", r.count);
    int16_t status = finish(card, true);
    int saved = errno;
    card.quiesce(lock);
    errno = saved;
    return status;
}

int16_t Acquisition::half_ready(uint32_t* ready, uint32_t* stopped, bool& idle) {
    if (!run.active) return PRL_ERR_NOT_RUNNING;
    if (run.shape != RunShape::Double) return PRL_ERR_NOT_READY;
    if (!ready || !stopped) return PRL_ERR_NULL_POINTER;
    if (run.halves_done > run.halves_reported) {
        // Halves are reported in turn.  A program more than two halves
        // behind has lost them (the overrun says so); it goes on with the
        // recent ones, keeping the turn of the two buffers.
        while (run.halves_done - run.halves_reported > 2) run.halves_reported += 2;
        run.last_reported = run.halves_reported++;
        *ready = 1;
    } else {
        *ready = 0;
        idle = !run.ended;
    }
    *stopped = run.ended ? 1 : 0;
    return PRL_NO_ERROR;
}

int16_t Acquisition::half_handled() {
    if (!run.active) return PRL_ERR_NOT_RUNNING;
    if (run.shape != RunShape::Double || run.last_reported < 0) return PRL_ERR_NOT_READY;
    run.handled_upto = std::max(run.handled_upto, run.last_reported + 1);
    return PRL_NO_ERROR;
}

int16_t Acquisition::half_to_file() {
    if (!run.active) return PRL_ERR_NOT_RUNNING;
    if (run.shape != RunShape::Double || !run.file || run.last_reported < 0)
        return PRL_ERR_NOT_READY;
    int64_t half = run.last_reported;
    run.handled_upto = std::max(run.handled_upto, half + 1);
    if (half < run.next_filed_half) return PRL_NO_ERROR;  // stored already
    run.next_filed_half = half + 1;
    if (!run.file->append(run.buf[half & 1], run.count)) {
        note_file_error();
        errno = run.file_errno;
        return PRL_ERR_FILE;
    }
    return run.file_failed ? PRL_ERR_FILE : PRL_NO_ERROR;
}

int16_t Acquisition::overrun_indication(uint16_t op, uint16_t* overrun) {
    if (!run.active) return PRL_ERR_NOT_RUNNING;
    if (run.shape != RunShape::Double) return PRL_ERR_NOT_READY;
    if (!overrun) return PRL_ERR_NULL_POINTER;
    if (op != PRL_DB_OVERRUN_QUERY && op != PRL_DB_OVERRUN_RESET) return PRL_ERR_INVALID_ARGUMENT;
    *overrun = run.overrun ? 1 : 0;
    if (op == PRL_DB_OVERRUN_RESET) run.overrun = false;
    return PRL_NO_ERROR;
}

int16_t Acquisition::active_buffer(int16_t** samples, uint32_t* count) {
    if (!run.active) return PRL_ERR_NOT_RUNNING;
    if (run.shape != RunShape::Double) return PRL_ERR_NOT_READY;
    if (!samples || !count) return PRL_ERR_NULL_POINTER;
    if (run.last_reported < 0) {
        *samples = nullptr;
        *count = 0;
    } else {
        *samples = run.buf[run.last_reported & 1];
        *count = run.count;
    }
    return PRL_NO_ERROR;
}

int16_t Acquisition::retrigger_ready(uint32_t* ready, uint32_t* stopped, uint16_t* block,
                                     bool& idle) {
    if (!run.active) return PRL_ERR_NOT_RUNNING;
    if (run.shape != RunShape::Retrigger) return PRL_ERR_NOT_READY;
    if (!ready || !stopped || !block) return PRL_ERR_NULL_POINTER;
    bool fresh = run.blocks_done > run.blocks_reported;
    run.blocks_reported = run.blocks_done;
    *ready = fresh ? 1 : 0;
    *stopped = run.ended ? 1 : 0;
    *block = static_cast<uint16_t>(run.blocks_done & 0xffff);
    idle = !fresh && !run.ended;
    return PRL_NO_ERROR;
}

}  // namespace cardsim
