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
//   LinearRun        one buffer, count samples (no trigger, post, delay)
//   RingRun          one buffer used as a ring of count samples, from the
//                    start call on; stops count1 samples after the trigger
//                    (middle) or at it (pre)
//   DoubleBufferRun  two buffers, count samples each, filled first buffer
//                    first and then in turn, without end (post, delay, no
//                    trigger) or until count1 samples after the trigger
//                    (about)
//   RetriggerRun     one block of count samples into the first buffer on
//                    every accepted trigger, until count2 blocks (0: until
//                    the clear)
//
// A run goes through its phases Armed (a trigger to come), Pretrigger (ring
// and about runs: converting from the start call on, the trigger to come),
// Acquiring and Ended; the clear (or the release) makes it Idle again.  A
// re-triggered run goes back from Acquiring to Armed after each block.
//
// Triggers are found by the run's TriggerSearch (cardsim/trigger_search.h);
// the data file of a to-file run is its AcqFile (cardsim/acq_file.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "cardsim/acq_file.h"
#include "cardsim/card.h"
#include "cardsim/sampler.h"
#include "cardsim/trigger_search.h"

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

// What a clear call reports.
struct ClearReport {
    uint32_t start_pos = 0;
    uint32_t count = 0;
};

// What belongs to each shape of run alone.
struct LinearRun {};
struct RingRun {};
struct DoubleBufferRun {
    int16_t* second = nullptr;  // the buffer of the odd halves
    int64_t halves_done = 0;    // halves completed
    int64_t halves_reported = 0;
    int64_t last_reported = -1;  // the half last reported ready, -1 before any
    int64_t handled_upto = 0;    // halves before this one have been handled
    bool overrun = false;
};
struct RetriggerRun {
    uint32_t block_limit = 0;  // blocks of the run, 0 for no limit
    int64_t blocks_done = 0;
    int64_t blocks_reported = 0;
};
using RunShape = std::variant<LinearRun, RingRun, DoubleBufferRun, RetriggerRun>;

struct Acquisition : Engine {
    static constexpr EngineKind kKind = EngineKind::Acquisition;
    explicit Acquisition(Card&) {}

    enum class Phase {
        Idle,        // nothing started, or cleared
        Armed,       // the trigger is still to come; nothing is converted
        Pretrigger,  // converting since the start call; the trigger is still to come
        Acquiring,   // converting (or the trigger's delay under way)
        Ended,       // ended by itself; reportable until cleared
    };

    // A snapshot of the engine, for looking at a run from outside (the
    // tests, the benchmarks).
    struct View {
        Phase phase = Phase::Idle;
        Ticks armed_at = 0;          // the start call
        Ticks trigger_at = kNever;   // the latest accepted trigger
        Ticks conv_start = kNever;   // sample 0 of the run (or of the current block)
        int64_t produced = 0;        // samples converted (of the current block)
        int64_t halves_done = 0;     // double buffer: halves completed
        int64_t last_reported = -1;  // double buffer: the half last reported ready
        int64_t blocks_done = 0;     // re-trigger: blocks completed
        size_t buffers = 0;          // buffers registered
    };
    View view() const;

    // Engine.
    void advance(Card& card, Ticks now) override;
    Ticks next_due(const Card& card) const override;
    Ticks service_due(const Card& card, Ticks now) const override;
    Ticks stream_start() const override;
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
    // The signal the card drives on the synchronisation bus (PRL_SSI_).
    void set_ssi_signal(uint16_t signal) { ssi_signal_ = signal; }
    uint16_t ssi_signal() const { return ssi_signal_; }

    // Starts a run of `samples` samples (of each half in double-buffer
    // mode) over `channels`; `file_base` names the data file of a to-file
    // run (null for none).  Mode PRL_SYNCH_OP waits (Card::wait_until)
    // until the data are complete.
    int16_t start(Card& card, const std::vector<uint16_t>& channels, uint16_t buf_id,
                  uint64_t samples, uint32_t scan_interval, uint32_t samp_interval, uint16_t mode,
                  const char* file_base);

    // The check calls set `idle` when they have nothing new to report, so
    // that the caller naps (with the lock released) until `next_due`.
    int16_t check(uint32_t* stopped, uint32_t* count, bool& idle);
    int16_t clear(Card& card, uint32_t* start_pos, uint32_t* count);
    int16_t half_ready(uint32_t* ready, uint32_t* stopped, bool& idle);
    int16_t half_handled();
    int16_t half_to_file();
    int16_t overrun_indication(uint16_t op, uint16_t* overrun);
    int16_t active_buffer(int16_t** samples, uint32_t* count);
    int16_t retrigger_ready(uint32_t* ready, uint32_t* stopped, uint16_t* block, bool& idle);

    // What a clear would report now.
    ClearReport report() const;

    // The moment of sample k of the run (of the current block), and the
    // samples due by the moment t.
    Ticks sample_time(int64_t k) const;
    int64_t samples_due(Ticks t) const;

private:
    // One run, from its start call to its clear.
    struct Run {
        Phase phase = Phase::Idle;
        uint64_t gen = 0;  // which start this is
        RunShape shape;

        std::vector<uint16_t> channels;  // one scan, in order
        bool simultaneous = false;
        uint32_t scan_interval = 0;
        uint32_t samp_interval = 0;
        uint32_t count = 0;      // samples: of the run, of the ring, of a half or of a block
        int16_t* buf = nullptr;  // the first buffer

        // The trigger mode, taken from the configuration at the start.
        uint32_t trig_mode = 0;  // PRL_AI_TRGMOD_
        uint32_t count1 = 0;
        bool delay_in_scans = false;
        bool delay_external = false;
        TriggerSearch trigger;

        Ticks armed_at = 0;         // the start call
        Ticks trigger_at = kNever;  // the latest accepted trigger
        Ticks conv_start = kNever;  // sample 0 of the run (or of the current block)
        int64_t stop_index = -1;    // ring and about runs: samples in all at the stop
        int64_t produced = 0;       // samples converted (of the current block)

        std::unique_ptr<AcqFile> file;  // to-file runs
    };

    bool active() const { return run_.phase != Phase::Idle; }
    bool running() const { return active() && run_.phase != Phase::Ended; }
    bool waiting_trigger() const {
        return run_.phase == Phase::Armed || run_.phase == Phase::Pretrigger;
    }
    bool converting() const {
        return run_.phase == Phase::Pretrigger || run_.phase == Phase::Acquiring;
    }
    DoubleBufferRun* halves() { return std::get_if<DoubleBufferRun>(&run_.shape); }
    const DoubleBufferRun* halves() const { return std::get_if<DoubleBufferRun>(&run_.shape); }
    RetriggerRun* blocks() { return std::get_if<RetriggerRun>(&run_.shape); }
    const RetriggerRun* blocks() const { return std::get_if<RetriggerRun>(&run_.shape); }
    bool ring() const { return std::holds_alternative<RingRun>(run_.shape); }
    // The buffer that holds half `half` of a double-buffered run.
    int16_t* half_buffer(int64_t half) const;

    void produce(Card& card, Ticks upto);
    int64_t limit() const;
    void complete(Card& card);
    void accept_trigger(Card& card, Ticks at, bool raise_event);
    Ticks delay_end(Ticks trigger) const;
    void halves_completed(Card& card, int64_t done);
    void end_run(Card& card);
    void store_block();
    // Ends the run: the data file completed and closed, registrations
    // dropped under auto-reset and, for a clear or a release, the input
    // events still pending dropped.  Returns PRL_ERR_FILE when the file
    // could not be written completely.
    int16_t finish(Card& card, bool drop_events);
    // Waits, with the lock released, until the synchronous run `gen` has
    // its data, is cleared or stopped, or `deadline` has passed.
    int16_t wait_synchronous(Card& card, uint64_t gen, Ticks deadline);

    // What the engine asks of its card: input events raised for the
    // callbacks (the card's wake() wakes a synchronous start waiting on it).
    static void raise(Card& card, int event, uint64_t count = 1);

    // Configuration, kept from call to call.
    AiConfig config_;
    AnalogTrigger analog_;
    bool double_buffer_ = false;
    std::vector<AiBuffer> buffers_;
    uint16_t ssi_signal_ = 0;

    Run run_;
    uint64_t next_gen_ = 1;
    uint64_t completed_gen_ = 0;  // the gen of the last run that ended by itself
    // The samplers of the run's channels, made again at each step (the
    // card's state may have changed in between) in the same storage.
    std::vector<InputSampler> samplers_;
};

// The engine of a card, made on first use.  Call with the card's lock held.
inline Acquisition& acquisition(Card& card) { return card.engine<Acquisition>(); }

}  // namespace cardsim
