// The acquisition engine: timed analog input into the program's registered
// buffers, scan by scan over the configured channels, paced by the simulated
// clock.
//
// A run is started by one of the start calls and keeps its own time: sample
// k of a run is converted at conv_start + (k / n) x scan interval +
// (k % n) x sample interval (n channels per scan; on a simultaneous-sampling
// model every channel of a scan at the start of the scan).  At every step
// the engine works out from the clock how many samples are due and writes
// them; a half, a block or the whole run is complete when its last sample is
// due.  Shapes of run:
//
//   Linear     one buffer, count samples (no trigger, post, delay)
//   Circular   one buffer used as a ring of count samples, from the start
//              call on; stops count1 samples after the trigger (middle) or
//              at it (pre)
//   Double     two buffers, count samples each, filled first buffer first
//              and then in turn, without end (post, delay, no trigger) or
//              until count1 samples after the trigger (about)
//   Retrigger  one block of count samples into the first buffer on every
//              accepted trigger, until count2 blocks (0: until the clear)
//
// Triggers: the software source is the start call itself; the analog source
// tests the first channel of the scan at every scan of the scan clock
// against the PRL_AIO_Config condition; the external digital source takes
// the configured [trigger] pulses, timed from the start call, and the rising
// edges a program writes to bit 0 of port A (Engine::digital_trigger).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cardsim/card.h"
#include "cardsim/datfile.h"
#include "cardsim/sampler.h"

namespace cardsim {

struct AiBuffer {
    int16_t* data;
    uint32_t size;  // samples
};

// The last PRL_AI_Config.
struct AiConfig {
    uint16_t config_word = 0;
    uint32_t trigger_word = 0;
    uint32_t count1 = 0;  // delay count, or post-trigger count (middle / about)
    uint32_t count2 = 0;  // re-trigger block count, 0 for no limit
    uint32_t count3 = 0;
    uint16_t auto_reset = 0;
};

// The last PRL_AIO_Config: the analog trigger condition and its two levels.
struct AnalogTrigger {
    uint16_t condition = 0x100;  // rising above the high level
    uint16_t high = 128;         // 0 V
    uint16_t low = 128;
};

enum class RunShape { Linear, Circular, Double, Retrigger };

// What the clear call reports.
struct ClearReport {
    uint32_t start_pos = 0;
    uint32_t count = 0;
};

struct AiRun {
    bool active = false;  // started and not yet cleared
    bool ended = false;   // stopped by itself (count, block count, stop point)
    uint64_t gen = 0;     // which start this is
    RunShape shape = RunShape::Linear;

    std::vector<uint16_t> channels;  // one scan, in order
    bool simultaneous = false;
    uint32_t scan_interval = 0;
    uint32_t samp_interval = 0;
    uint32_t count = 0;  // samples: of the run, of the ring, of a half or of a block
    int16_t* buf[2] = {nullptr, nullptr};

    // Trigger settings, taken from the configuration at the start.
    uint32_t source = 0;     // PRL_AI_TRGSRC_
    uint32_t trig_mode = 0;  // PRL_AI_TRGMOD_
    uint32_t count1 = 0;
    uint32_t count2 = 0;
    bool delay_in_scans = false;
    bool delay_external = false;
    AnalogTrigger analog;

    Ticks armed_at = 0;            // the start call
    Ticks trigger_at = kNever;     // the latest accepted trigger
    Ticks conv_start = kNever;     // sample 0 of the run (or of the current block)
    bool waiting_trigger = false;  // a trigger is still to come for the run or block
    bool acquiring = false;        // samples are being converted
    int64_t stop_index = -1;       // circular and about runs: samples in all at the stop
    int64_t produced = 0;          // samples converted (of the current block)

    // External digital trigger: the next [trigger] pulse and the port A
    // edges not yet looked at.
    int64_t next_pulse = 0;
    std::deque<Ticks> edges;
    // Analog trigger: the next scan to test and what the last test saw.
    int64_t analog_next_scan = 0;
    bool analog_have_prev = false;
    double analog_prev = 0.0;
    bool analog_primed = false;  // hysteresis conditions: the first level was passed
    Ticks analog_pred = kNever;  // a crossing found ahead of the clock
    uint16_t analog_range = 0;   // the trigger channel's range it was searched with
    Ticks busy_until = -1;       // triggers up to here are ignored (block under way)

    // Double buffer.
    int64_t halves_done = 0;
    int64_t halves_reported = 0;
    int64_t last_reported = -1;  // the half last reported ready, -1 before any
    int64_t handled_upto = 0;    // halves before this one have been handled
    bool overrun = false;

    // Re-trigger.
    int64_t blocks_done = 0;
    int64_t blocks_reported = 0;

    // The data file of a to-file run.
    std::unique_ptr<DatFile> file;
    bool file_written = false;    // single-buffer runs: the data are in the file
    int64_t next_filed_half = 0;  // double buffer: the half the file expects next
    bool file_failed = false;
    int file_errno = 0;
};

struct Acquisition : Engine {
    static constexpr EngineKind kKind = EngineKind::Acquisition;
    explicit Acquisition(Card&) {}

    // Configuration, kept from call to call.
    AiConfig config;
    AnalogTrigger analog;
    bool double_buffer = false;
    std::vector<AiBuffer> buffers;
    uint16_t ssi_signal = 0;

    AiRun run;
    uint64_t next_gen = 1;
    uint64_t completed_gen = 0;  // the gen of the last run that ended by itself
    // Woken when a run ends, is cleared or stopped, or sees a trigger edge,
    // for a synchronous start waiting on it.
    std::condition_variable changed;
    // The samplers of the run's channels, made again at each step (the
    // card's state may have changed in between) in the same storage.
    std::vector<InputSampler> samplers;

    // Engine.
    void advance(Card& card, Ticks now) override;
    Ticks next_due(const Card& card) const override;
    Ticks service_due(const Card& card, Ticks now) const override;
    void stop(Card& card) override;
    void digital_trigger(Card& card, Ticks at) override;

    // The calls.  Each runs under the card's lock with the engines brought
    // up to the present, and returns a status.
    int16_t configure(uint16_t config_word, uint32_t trigger_word, uint32_t count1, uint32_t count2,
                      uint32_t count3, uint16_t auto_reset);
    int16_t configure_analog_trigger(uint16_t time_base, uint16_t condition, uint16_t high,
                                     uint16_t low);
    int16_t set_double_buffer(uint16_t enable);
    int16_t setup_buffer(void* data, uint32_t count, uint16_t* id);
    int16_t reset_buffers();

    // Starts a run of `samples` samples (of each half in double-buffer
    // mode) over `channels`; `file_base` names the data file of a to-file
    // run (null for none).  Mode PRL_SYNCH_OP waits, with the lock
    // released, until the data are complete.
    int16_t start(Card& card, std::unique_lock<std::mutex>& lock,
                  const std::vector<uint16_t>& channels, uint16_t buf_id, uint64_t samples,
                  uint32_t scan_interval, uint32_t samp_interval, uint16_t mode,
                  const char* file_base);

    // The check calls set `idle` when they have nothing new to report, so
    // that the caller naps (with the lock released) until `next_due`.
    int16_t check(uint32_t* stopped, uint32_t* count, bool& idle);
    int16_t clear(Card& card, std::unique_lock<std::mutex>& lock, uint32_t* start_pos,
                  uint32_t* count);
    int16_t half_ready(uint32_t* ready, uint32_t* stopped, bool& idle);
    int16_t half_handled();
    int16_t half_to_file();
    int16_t overrun_indication(uint16_t op, uint16_t* overrun);
    int16_t active_buffer(int16_t** samples, uint32_t* count);
    int16_t retrigger_ready(uint32_t* ready, uint32_t* stopped, uint16_t* block, bool& idle);

    // What a clear would report now.
    ClearReport report() const;

    // Internals, public for the unit tests that look at a run's timing.
    Ticks sample_time(int64_t k) const;
    int64_t samples_due(Ticks t) const;

private:
    void produce(Card& card, Ticks upto);
    int64_t limit() const;
    void complete(Card& card);
    void accept_trigger(Card& card, Ticks at, bool raise_event);
    Ticks find_trigger(Card& card, Ticks now);
    Ticks find_analog_trigger(Card& card, Ticks now);
    Ticks next_pulse_time() const;
    void skip_pulses_upto(Ticks t);
    Ticks analog_frontier() const;
    Ticks delay_end(Ticks trigger) const;
    void halves_completed(Card& card, int64_t done);
    void end_run(Card& card);
    void write_valid_data();
    void note_file_error();
    // Ends the run: the data file completed and closed, registrations
    // dropped under auto-reset and, for a clear or a release, the input
    // events still pending dropped.  Returns PRL_ERR_FILE when the file
    // could not be written completely.
    int16_t finish(Card& card, bool drop_events);
};

// The engine of a card, made on first use.  Call with the card's lock held.
inline Acquisition& acquisition(Card& card) { return card.engine<Acquisition>(); }

}  // namespace cardsim
