#include "cardsim/acquisition.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "cardsim/config.h"
#include "cardsim/convert.h"
#include "cardsim/sampler.h"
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
// Re-triggered blocks one step of the engine completes at most.  Blocks that
// come faster than the card can be simulated (a trigger period of ticks with
// blocks of a few samples at a high time scale) are dropped beyond it, as a
// card drops the triggers it cannot serve.
constexpr int kMaxBlocksPerStep = 256;

void drop_pending_input_events(Card& card) {
    card.drop_pending([](CallbackSide side, int) { return side == CallbackSide::InputEx; });
}

bool stop_point_mode(uint32_t mode) {
    return mode == PRL_AI_TRGMOD_PRE || mode == PRL_AI_TRGMOD_MIDDLE;
}

}  // namespace

void Acquisition::raise(Card& card, int event, uint64_t count) {
    card.raise(CallbackSide::InputEx, event, count);
}

Acquisition::View Acquisition::view() const {
    View v;
    v.phase = run_.phase;
    v.armed_at = run_.armed_at;
    v.trigger_at = run_.trigger_at;
    v.conv_start = run_.conv_start;
    v.produced = run_.produced;
    if (const DoubleBufferRun* d = halves()) {
        v.halves_done = d->halves_done;
        v.last_reported = d->last_reported;
    }
    if (const RetriggerRun* r = blocks()) v.blocks_done = r->blocks_done;
    v.buffers = buffers_.size();
    return v;
}

// ---------------------------------------------------------------------------
// Configuration

int16_t Acquisition::configure(uint16_t config_word, uint32_t trigger_word, uint32_t count1,
                               uint32_t count2, uint32_t count3, uint16_t auto_reset) {
    if (active()) return PRL_ERR_BUSY;
    if (config_word & ~PRL_AI_CFG_VALID_MASK) return PRL_ERR_INVALID_ARGUMENT;
    if (trigger_word & ~PRL_AI_TRG_VALID_MASK) return PRL_ERR_INVALID_ARGUMENT;
    uint32_t source = trigger_word & PRL_AI_TRGSRC_MASK;
    uint32_t mode = trigger_word & PRL_AI_TRGMOD_MASK;
    bool retrig = trigger_word & PRL_AI_TRG_RETRIG;
    if (source == PRL_AI_TRGSRC_MASK) return PRL_ERR_INVALID_ARGUMENT;
    if (retrig && (stop_point_mode(mode) || source == PRL_AI_TRGSRC_SOFT))
        return PRL_ERR_INVALID_ARGUMENT;
    if (auto_reset > 1) return PRL_ERR_INVALID_ARGUMENT;
    config_ = AiConfig{config_word, trigger_word, count1, count2, count3, auto_reset};
    return PRL_NO_ERROR;
}

int16_t Acquisition::configure_analog_trigger(uint16_t time_base, uint16_t condition, uint16_t high,
                                              uint16_t low) {
    if (active()) return PRL_ERR_BUSY;
    if (time_base != PRL_AIO_TIMEBASE_INTERNAL) return PRL_ERR_INVALID_ARGUMENT;
    if ((condition & ~PRL_AIO_ANATRIG_MASK) || condition > PRL_AIO_ANATRIG_LOW_HYST)
        return PRL_ERR_INVALID_ARGUMENT;
    if (high > 255 || low > 255) return PRL_ERR_INVALID_ARGUMENT;
    analog_ = AnalogTrigger{condition, high, low};
    return PRL_NO_ERROR;
}

int16_t Acquisition::set_double_buffer(uint16_t enable) {
    if (enable > 1) return PRL_ERR_INVALID_ARGUMENT;
    if (active()) return PRL_ERR_BUSY;
    double_buffer_ = enable == 1;
    return PRL_NO_ERROR;
}

int16_t Acquisition::setup_buffer(void* data, uint32_t count, uint16_t* id) {
    if (!data || !id) return PRL_ERR_NULL_POINTER;
    if (count == 0) return PRL_ERR_INVALID_ARGUMENT;
    if (buffers_.size() >= PRL_MAX_BUFFERS) return PRL_ERR_RESOURCE;
    buffers_.push_back({static_cast<int16_t*>(data), count});
    *id = static_cast<uint16_t>(buffers_.size() - 1);
    return PRL_NO_ERROR;
}

int16_t Acquisition::reset_buffers() {
    if (active()) return PRL_ERR_BUSY;
    buffers_.clear();
    return PRL_NO_ERROR;
}

// ---------------------------------------------------------------------------
// Time of the samples

Ticks Acquisition::sample_time(int64_t k) const {
    if (run_.conv_start == kNever) return kNever;
    int64_t n = static_cast<int64_t>(run_.channels.size());
    int64_t scan = k / n;
    int64_t i = k % n;
    Ticks offset = ticks_add(ticks_mul(scan, run_.scan_interval),
                             run_.simultaneous ? 0 : i * static_cast<int64_t>(run_.samp_interval));
    return ticks_add(run_.conv_start, offset);
}

int64_t Acquisition::samples_due(Ticks t) const {
    if (run_.conv_start == kNever || t < run_.conv_start) return 0;
    int64_t n = static_cast<int64_t>(run_.channels.size());
    Ticks d = t - run_.conv_start;
    int64_t scans = d / run_.scan_interval;
    Ticks rem = d - scans * run_.scan_interval;
    int64_t in_scan = run_.simultaneous ? n : std::min<int64_t>(n, rem / run_.samp_interval + 1);
    return scans * n + in_scan;
}

int64_t Acquisition::limit() const {
    if (ring() || halves()) return run_.stop_index >= 0 ? run_.stop_index : kNoLimit;
    return run_.count;
}

int16_t* Acquisition::half_buffer(int64_t half) const {
    return half & 1 ? halves()->second : run_.buf;
}

// ---------------------------------------------------------------------------
// The engine's steps

void Acquisition::produce(Card& card, Ticks upto) {
    if (!converting() || run_.conv_start == kNever) return;
    int64_t target = std::min(samples_due(upto), limit());
    if (target <= run_.produced) return;
    // Samples that later ones overwrite before anyone can see them are not
    // computed: a ring keeps its last `count`, a double buffer its last two
    // halves.
    DoubleBufferRun* dbl = halves();
    bool wraps = ring() || dbl;
    int64_t from = run_.produced;
    if (ring()) from = std::max(from, target - run_.count);
    if (dbl) from = std::max(from, target - 2 * int64_t{run_.count});

    int64_t n = static_cast<int64_t>(run_.channels.size());
    int64_t scan = from / n;
    int64_t i = from % n;
    int64_t pos = wraps ? from % run_.count : from;
    int64_t half = dbl ? from / run_.count : 0;
    int16_t* dest = dbl ? half_buffer(half) : run_.buf;
    Ticks scan_time = run_.conv_start + scan * run_.scan_interval;
    make_input_samplers(card, run_.channels, run_.scan_interval, samplers_);
    Ticks spacing = run_.simultaneous ? 0 : static_cast<Ticks>(run_.samp_interval);
    for (int64_t k = from; k < target;) {
        // The samples up to the end of the buffer (of the half), at most.
        int64_t m = wraps ? std::min<int64_t>(target - k, run_.count - pos) : target - k;
        fill_scans(samplers_, dest + pos, m, static_cast<size_t>(i), scan_time, spacing);
        k += m;
        pos += m;
        i += m;
        scan_time += i / n * run_.scan_interval;
        i %= n;
        if (pos == run_.count && wraps) {
            pos = 0;
            if (dbl) dest = half_buffer(++half);
        }
    }
    if (dbl) {
        int64_t done = target / run_.count;
        if (done > dbl->halves_done) halves_completed(card, done);
    }
    run_.produced = target;
}

void Acquisition::halves_completed(Card& card, int64_t done) {
    // However many halves completed since the last step: one overrun test
    // (the last of them, against the last handled), one note, and one event
    // for each half.
    DoubleBufferRun& d = *halves();
    int64_t first = d.halves_done;
    int64_t last = done - 1;
    d.halves_done = done;
    if (last >= 1 && d.handled_upto < last) {
        d.overrun = true;
        acquisition_note("AI overrun: half %lld completed before half %lld was handled", last,
                         last - 1);
    }
    if (last == first) acquisition_note("AI half %lld complete", last);
    else acquisition_note("AI halves %lld to %lld complete", first, last);
    raise(card, PRL_AI_EVT_DBHALF, static_cast<uint64_t>(done - first));
}

void Acquisition::complete(Card& card) {
    if (RetriggerRun* r = blocks()) {
        ++r->blocks_done;
        run_.trigger.ignore_upto(sample_time(int64_t{run_.count} - 1));
        acquisition_note("AI block %lld complete", r->blocks_done);
        if (r->block_limit != 0 && r->blocks_done >= r->block_limit) end_run(card);
        else run_.phase = Phase::Armed;
        return;
    }
    end_run(card);
}

void Acquisition::end_run(Card& card) {
    run_.phase = Phase::Ended;
    completed_gen_ = run_.gen;
    if (!halves()) store_block();
    acquisition_note("AI run ended by itself after %lld samples", run_.produced);
    raise(card, PRL_AI_EVT_END);
    card.wake();
}

Ticks Acquisition::delay_end(Ticks trigger) const {
    if (run_.trig_mode != PRL_AI_TRGMOD_DELAY || run_.count1 == 0) return trigger;
    if (run_.delay_external) {
        // count1 rising edges of the delay-counter source after the trigger.
        double f = cardsim::config().counter.source_frequency;
        if (f <= 0) return kNever;
        double first = std::floor(ticks_to_seconds(trigger) * f) + 1;
        double end = (first + run_.count1 - 1) / f;
        return std::max(trigger, clamp_ticks(std::ceil(end * kTicksPerSecond)));
    }
    if (run_.delay_in_scans) return ticks_add(trigger, ticks_mul(run_.count1, run_.scan_interval));
    return ticks_add(trigger, run_.count1);
}

void Acquisition::accept_trigger(Card& card, Ticks at, bool raise_event) {
    run_.trigger_at = at;
    if (raise_event) {
        acquisition_note("AI trigger accepted at tick %lld", at - run_.armed_at);
        raise(card, PRL_AI_EVT_TRIGGER);
    }
    bool stop_point = stop_point_mode(run_.trig_mode) && (ring() || halves());
    run_.phase = Phase::Acquiring;
    if (stop_point) {
        // The run has converted since its start; it stops count1 samples
        // after the first sample at or after the trigger (at it, pre).
        int64_t first_after = samples_due(at - 1);
        run_.stop_index =
            first_after + (run_.trig_mode == PRL_AI_TRGMOD_MIDDLE ? int64_t{run_.count1} : 0);
        return;
    }
    run_.conv_start = delay_end(at);
    run_.produced = 0;
}

void Acquisition::advance(Card& card, Ticks now) {
    int blocks_seen = 0;
    run_.trigger.begin_step();
    while (running()) {
        if (blocks() && waiting_trigger() && ++blocks_seen > kMaxBlocksPerStep &&
            run_.trigger.ignored_upto() < now)
            run_.trigger.drop_upto(now);
        if (waiting_trigger()) {
            Ticks t = run_.trigger.find(card, now);
            if (t == kNever) {
                produce(card, now);  // a ring converts while it waits
                break;
            }
            produce(card, t - 1);  // the samples before the trigger
            accept_trigger(card, t, true);
            continue;
        }
        if (!converting()) break;
        produce(card, now);
        if (run_.produced < limit()) break;
        complete(card);
    }
}

Ticks Acquisition::next_due(const Card& card) const {
    if (!running()) return kNever;
    Ticks due = waiting_trigger() ? run_.trigger.next_due(card) : kNever;
    if (converting() && run_.conv_start != kNever) {
        int64_t lim = limit();
        if (lim != kNoLimit && lim > run_.produced) due = std::min(due, sample_time(lim - 1));
        if (const DoubleBufferRun* d = halves())
            due = std::min(due, sample_time((d->halves_done + 1) * int64_t{run_.count} - 1));
    }
    return due;
}

Ticks Acquisition::service_due(const Card& card, Ticks now) const {
    Ticks due = next_due(card);
    if (!running()) return due;
    // The analog search keeps ahead of the clock.
    if (waiting_trigger()) due = std::min(due, run_.trigger.service_due(now));
    return due;
}

Ticks Acquisition::stream_start() const {
    // Samples are written as the clock passes them, a slice at a time.
    if (converting() && run_.conv_start != kNever && run_.produced < limit())
        return run_.conv_start;
    return kNever;
}

void Acquisition::digital_trigger(Card& card, Ticks at) {
    if (!running() || run_.trigger.source() != PRL_AI_TRGSRC_EXTD) return;
    if (!waiting_trigger() && !blocks()) return;
    run_.trigger.add_edge(at);
    card.wake();
}

void Acquisition::stop(Card& card) {
    if (active()) finish(card, true);
}

// ---------------------------------------------------------------------------
// The data file

// The valid data of a single-buffer run, oldest first.
void Acquisition::store_block() {
    AcqFile* file = run_.file.get();
    if (!file || file->block_stored) return;
    file->block_stored = true;
    ClearReport r = report();
    uint32_t size = ring() ? run_.count : r.start_pos + r.count;
    file->store_ring(run_.buf, size, r.start_pos, r.count);
}

int16_t Acquisition::finish(Card& card, bool drop_events) {
    int16_t status = PRL_NO_ERROR;
    if (AcqFile* file = run_.file.get()) {
        if (const DoubleBufferRun* d = halves()) {
            // The partly filled half follows the last completed half when
            // that half is in the file: the file then ends with the samples
            // in the order acquired (halves lost to an overrun earlier are
            // the gap the overrun indication reported).  Before any half is
            // stored there is no file for it to follow: a program that
            // drops every half never has one made.
            if (file->next_half > 0 && file->next_half == d->halves_done)
                file->store(half_buffer(d->halves_done), report().count);
        } else {
            store_block();
        }
        status = file->close();
        int saved = errno;
        run_.file.reset();
        errno = saved;
    }
    if (drop_events) drop_pending_input_events(card);
    if (config_.auto_reset) buffers_.clear();
    run_.phase = Phase::Idle;
    run_.trigger.clear_edges();
    card.wake();
    return status;
}

// ---------------------------------------------------------------------------
// The calls

int16_t Acquisition::start(Card& card, const std::vector<uint16_t>& channels, uint16_t buf_id,
                           uint64_t samples, uint32_t scan_interval, uint32_t samp_interval,
                           uint16_t mode, const char* file_base) {
    if (mode != PRL_SYNCH_OP && mode != PRL_ASYNCH_OP) return PRL_ERR_INVALID_ARGUMENT;
    if (active()) return PRL_ERR_BUSY;
    if (channels.empty() || channels.size() > kMaxScanList) return PRL_ERR_INVALID_ARGUMENT;
    for (uint16_t ch : channels)
        if (ch >= card.model->ai_channels) return PRL_ERR_INVALID_CHANNEL;
    if (buf_id >= buffers_.size()) return PRL_ERR_INVALID_BUFFER;
    bool dbl = double_buffer_;
    if (dbl && buffers_.size() < 2) return PRL_ERR_INVALID_BUFFER;
    bool simultaneous = card.model->simultaneous;
    if (scan_interval == 0 || samp_interval == 0) return PRL_ERR_INVALID_ARGUMENT;
    if ((simultaneous ? scan_interval : samp_interval) < kMinInterval)
        return PRL_ERR_INVALID_ARGUMENT;
    if (!simultaneous && uint64_t{samp_interval} * channels.size() > scan_interval)
        return PRL_ERR_INVALID_ARGUMENT;
    if (samples == 0) return PRL_ERR_INVALID_ARGUMENT;
    if (samples > buffers_[0].size || (dbl && samples > buffers_[1].size))
        return PRL_ERR_BUFFER_OVERFLOW;

    uint32_t source = config_.trigger_word & PRL_AI_TRGSRC_MASK;
    uint32_t tmode = config_.trigger_word & PRL_AI_TRGMOD_MASK;
    bool retrig = config_.trigger_word & PRL_AI_TRG_RETRIG;
    if (retrig && dbl) return PRL_ERR_INVALID_ARGUMENT;
    // A synchronous start must be able to end by itself.
    if (mode == PRL_SYNCH_OP && (dbl || (retrig && config_.count2 == 0)))
        return PRL_ERR_INVALID_ARGUMENT;
    if (file_base && !*file_base) return PRL_ERR_INVALID_ARGUMENT;

    // The data file is only checked here; it is made when the first samples
    // are stored in it.
    std::unique_ptr<AcqFile> file;
    if (file_base) {
        int err = 0;
        file = AcqFile::prepare(card, channels, scan_interval, samp_interval, file_base, &err);
        if (!file) {
            errno = err;
            return PRL_ERR_FILE;
        }
    }

    Ticks now = now_ticks();
    run_ = Run{};
    run_.gen = next_gen_++;
    if (retrig) run_.shape = RetriggerRun{config_.count2};
    else if (dbl) run_.shape = DoubleBufferRun{buffers_[1].data};
    else if (stop_point_mode(tmode)) run_.shape = RingRun{};
    else run_.shape = LinearRun{};
    run_.channels = channels;
    run_.simultaneous = simultaneous;
    run_.scan_interval = scan_interval;
    run_.samp_interval = samp_interval;
    run_.count = static_cast<uint32_t>(samples);
    run_.buf = buffers_[0].data;
    run_.trig_mode = tmode;
    run_.count1 = config_.count1;
    run_.delay_in_scans = config_.trigger_word & PRL_AI_TRG_DLY_IN_SCANS;
    run_.delay_external = config_.config_word & PRL_AI_CFG_DLY_EXTSRC;
    run_.trigger = TriggerSearch(card, source, analog_, channels[0], scan_interval, now);
    run_.file = std::move(file);
    run_.armed_at = now;
    run_.phase = Phase::Armed;
    if (stop_point_mode(tmode)) {
        // Ring and about runs convert from the start on.
        run_.conv_start = run_.armed_at;
        run_.phase = Phase::Pretrigger;
    }
    if (source == PRL_AI_TRGSRC_SOFT) accept_trigger(card, run_.armed_at, false);
    card.wake();
    if (mode == PRL_ASYNCH_OP) return PRL_NO_ERROR;

    // Synchronous: the time the data need is every block with its delay,
    // after the first trigger pulse (a run with a later trigger has its
    // grace to wait).
    int64_t scans = static_cast<int64_t>((samples + channels.size() - 1) / channels.size());
    int64_t block_count = retrig ? config_.count2 : 1;
    Ticks block = ticks_add(ticks_mul(scans + 1, scan_interval), delay_end(0));
    Ticks deadline = ticks_add(ticks_add(run_.armed_at, ticks_mul(block_count, block)),
                               seconds_to_ticks(kSyncGraceSeconds));
    return wait_synchronous(card, run_.gen, deadline);
}

int16_t Acquisition::wait_synchronous(Card& card, uint64_t gen, Ticks deadline) {
    for (;;) {
        Ticks now = now_ticks();
        card.advance_all(now);
        if (completed_gen_ == gen) {
            // The events of the run (its end) are still delivered.
            return active() && run_.gen == gen ? finish(card, false) : PRL_NO_ERROR;
        }
        if (!active() || run_.gen != gen)
            return card.released ? PRL_ERR_INVALID_CARD : PRL_ERR_NOT_RUNNING;
        // Given up once the clock reaches the deadline: the virtual clock
        // moves exactly to it, and no further by itself.
        if (now >= deadline) {
            acquisition_note("AI synchronous run given up after %lld samples", run_.produced);
            finish(card, true);
            card.quiesce();
            return PRL_ERR_TIMEOUT;
        }
        // At least a tick on, so that a wait on the virtual clock always
        // moves time towards the deadline.
        card.wait_until(std::max(std::min(card.next_due_all(), deadline), ticks_add(now, 1)));
    }
}

ClearReport Acquisition::report() const {
    ClearReport r;
    if (ring()) {
        r.start_pos = run_.produced > run_.count ? static_cast<uint32_t>(run_.produced % run_.count)
                                                 : 0;
        r.count = static_cast<uint32_t>(std::min<int64_t>(run_.produced, run_.count));
    } else if (const DoubleBufferRun* d = halves()) {
        r.count = static_cast<uint32_t>(run_.produced - d->halves_done * int64_t{run_.count});
    } else if (const RetriggerRun* b = blocks()) {
        r.count = converting()         ? static_cast<uint32_t>(run_.produced)
                  : b->blocks_done > 0 ? run_.count
                                       : 0;
    } else {
        r.count = static_cast<uint32_t>(run_.produced);
    }
    return r;
}

int16_t Acquisition::check(uint32_t* stopped, uint32_t* count, bool& idle) {
    if (!active()) return PRL_ERR_NOT_RUNNING;
    if (!stopped || !count) return PRL_ERR_NULL_POINTER;
    bool ended = run_.phase == Phase::Ended;
    *stopped = ended ? 1 : 0;
    *count = report().count;
    idle = !ended;
    return PRL_NO_ERROR;
}

int16_t Acquisition::clear(Card& card, uint32_t* start_pos, uint32_t* count) {
    if (!active()) return PRL_ERR_NOT_RUNNING;
    if (!start_pos || !count) return PRL_ERR_NULL_POINTER;
    ClearReport r = report();
    *start_pos = r.start_pos;
    *count = r.count;
    acquisition_note("AI run cleared with %lld samples in the last part", r.count);
    int16_t status = finish(card, true);
    int saved = errno;
    card.quiesce();
    errno = saved;
    return status;
}

int16_t Acquisition::half_ready(uint32_t* ready, uint32_t* stopped, bool& idle) {
    if (!active()) return PRL_ERR_NOT_RUNNING;
    DoubleBufferRun* d = halves();
    if (!d) return PRL_ERR_NOT_READY;
    if (!ready || !stopped) return PRL_ERR_NULL_POINTER;
    bool ended = run_.phase == Phase::Ended;
    if (d->halves_done > d->halves_reported) {
        // Halves are reported in turn.  A program more than two halves
        // behind has lost them (the overrun says so); it goes on with the
        // recent ones, keeping the turn of the two buffers.
        while (d->halves_done - d->halves_reported > 2) d->halves_reported += 2;
        d->last_reported = d->halves_reported++;
        *ready = 1;
    } else {
        *ready = 0;
        idle = !ended;
    }
    *stopped = ended ? 1 : 0;
    return PRL_NO_ERROR;
}

int16_t Acquisition::half_handled() {
    if (!active()) return PRL_ERR_NOT_RUNNING;
    DoubleBufferRun* d = halves();
    if (!d || d->last_reported < 0) return PRL_ERR_NOT_READY;
    d->handled_upto = std::max(d->handled_upto, d->last_reported + 1);
    return PRL_NO_ERROR;
}

int16_t Acquisition::half_to_file() {
    if (!active()) return PRL_ERR_NOT_RUNNING;
    DoubleBufferRun* d = halves();
    AcqFile* file = run_.file.get();
    if (!d || !file || d->last_reported < 0) return PRL_ERR_NOT_READY;
    int64_t half = d->last_reported;
    d->handled_upto = std::max(d->handled_upto, half + 1);
    if (half < file->next_half) return PRL_NO_ERROR;  // stored already
    file->next_half = half + 1;
    if (!file->store(half_buffer(half), run_.count)) {
        errno = file->error();
        return PRL_ERR_FILE;
    }
    return PRL_NO_ERROR;
}

int16_t Acquisition::overrun_indication(uint16_t op, uint16_t* overrun) {
    if (!active()) return PRL_ERR_NOT_RUNNING;
    DoubleBufferRun* d = halves();
    if (!d) return PRL_ERR_NOT_READY;
    if (!overrun) return PRL_ERR_NULL_POINTER;
    if (op != PRL_DB_OVERRUN_QUERY && op != PRL_DB_OVERRUN_RESET) return PRL_ERR_INVALID_ARGUMENT;
    *overrun = d->overrun ? 1 : 0;
    if (op == PRL_DB_OVERRUN_RESET) d->overrun = false;
    return PRL_NO_ERROR;
}

int16_t Acquisition::active_buffer(int16_t** samples, uint32_t* count) {
    if (!active()) return PRL_ERR_NOT_RUNNING;
    const DoubleBufferRun* d = halves();
    if (!d) return PRL_ERR_NOT_READY;
    if (!samples || !count) return PRL_ERR_NULL_POINTER;
    if (d->last_reported < 0) {
        *samples = nullptr;
        *count = 0;
    } else {
        *samples = half_buffer(d->last_reported);
        *count = run_.count;
    }
    return PRL_NO_ERROR;
}

int16_t Acquisition::retrigger_ready(uint32_t* ready, uint32_t* stopped, uint16_t* block,
                                     bool& idle) {
    if (!active()) return PRL_ERR_NOT_RUNNING;
    RetriggerRun* b = blocks();
    if (!b) return PRL_ERR_NOT_READY;
    if (!ready || !stopped || !block) return PRL_ERR_NULL_POINTER;
    bool ended = run_.phase == Phase::Ended;
    bool fresh = b->blocks_done > b->blocks_reported;
    b->blocks_reported = b->blocks_done;
    *ready = fresh ? 1 : 0;
    *stopped = ended ? 1 : 0;
    *block = static_cast<uint16_t>(b->blocks_done & 0xffff);
    idle = !fresh && !ended;
    return PRL_NO_ERROR;
}

}  // namespace cardsim
