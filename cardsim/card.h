// The registered cards of the process and what every card shares: its model,
// the channel and port state of the single-point calls, the engines of its
// timed operations, its program callbacks and the service thread that drives
// the engines and runs the callbacks.
//
// Locking.  Every card has its own lock, which guards all of its state; a
// call takes the lock of its card only, so calls on different cards never
// wait for each other.  The registry lock guards only the list of cards (it
// is held for registration and for looking a handle up, never for a card's
// work).  No code holds two card locks at once.  Callbacks run on the card's
// service thread with the card's lock released, one at a time, so a callback
// may call back into the library, on its own card or another.
//
// Waiting for a callback.  A call that removes a callback, clears an
// operation or releases a card waits (with the card's lock released) for the
// callback of that card that is running, if any, to return.  Such a wait is
// skipped when that callback is itself waiting, directly or through callbacks
// of other cards, for the callback that makes the call: the waits of
// callbacks for each other can never close a cycle.
//
// Events.  A raised event waits for the service thread in the card's pending
// list, one entry per kind (side and event code): an event raised while one
// of its kind is still pending is merged into it and counted, so that the
// list stays short whatever the rates and a slow callback sees one call for
// everything that came while it ran.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cardsim/clock.h"
#include "cardsim/config.h"
#include "cardsim/models.h"

namespace cardsim {

struct Card;

// One engine per kind of timed operation.  An engine keeps its own time: at
// every step it works out from the simulated clock what has become due since
// the last step.
enum class EngineKind { Acquisition, Waveform, Group, Counter };
constexpr size_t kEngineKinds = 4;

struct Engine {
    virtual ~Engine() = default;
    // Brings the operation up to `now`: samples acquired or played, halves
    // completed, events raised through Card::raise.
    virtual void advance(Card& card, Ticks now) = 0;
    // The next moment at which something happens that a program may wait
    // for or a callback may be due (kNever when nothing runs).
    virtual Ticks next_due(const Card& card) const = 0;
    // The next moment the service thread steps the engine: next_due, or
    // sooner for an engine that produces data as the clock passes.
    virtual Ticks service_due(const Card& card, Ticks now) const { return next_due(card); }
    // Stops whatever runs; called when the card is released.
    virtual void stop(Card& card) = 0;
    // A rising edge on bit 0 of digital port A at `at` (when wired as a
    // trigger).
    virtual void digital_trigger(Card& card, Ticks at) {}
};

// Where a callback is installed: the input side, the output side with the
// extended form, the output side with the plain signal-handler form.
enum class CallbackSide { InputEx, OutputEx, OutputPlain };

struct CallbackSlot {
    void* function = nullptr;  // the program's function, of the side's type
    void* arg = nullptr;       // the record handed back (extended form)
};

// Direction of each part of the digital ports: A, B, lower C, upper C.
enum class PortDir : uint8_t { Input, Output };

struct Card {
    // Guards everything below (except `released`, which may also be read
    // without it).
    std::mutex mutex;

    uint16_t handle = 0;
    const Model* model = nullptr;
    int number = 0;
    // Set once, by the release, under the lock.
    std::atomic<bool> released{false};
    // An auto-calibration is under way (the card's lock is let go meanwhile).
    bool calibrating = false;

    // What each analog input sees, from the configuration.
    std::vector<SignalRule> ai_signal;

    // Single-point analog state.
    std::vector<uint16_t> ai_range;  // range code per input channel
    std::vector<double> ao_volts;    // level each output drives now
    // With the outputs wired to the inputs: each output's recent changes of
    // level (moment, volts), oldest first, and the level before the oldest,
    // so that an input sampled at a moment a little in the past sees the
    // level the output drove then.  At most kOutputHistory changes each.
    struct OutputHistory {
        std::deque<std::pair<Ticks, double>> changes;
        double before = 0.0;
    };
    std::vector<OutputHistory> ao_history;
    static constexpr size_t kOutputHistory = 1 << 16;
    // Drives output `channel` with `code` from the moment `at` on: the level,
    // by the channel's polarity and reference, and the output recording.
    void drive_output(int channel, uint16_t code, Ticks at);
    // The level output `channel` drove at the moment `at`.
    double output_level_at(int channel, Ticks at) const;
    std::vector<bool> ao_bipolar;  // output polarity per channel
    std::vector<double> ao_ref;    // output reference (full scale) per channel

    // Digital ports: output latches of A, B and C, directions of A, B, lower
    // C and upper C.
    std::array<uint8_t, 3> port_latch{};
    std::array<PortDir, 4> port_dir{PortDir::Input, PortDir::Input, PortDir::Input, PortDir::Input};

    // Output buffers and configuration shared by the output engines
    // (cardsim/output.h), made on first use.
    std::shared_ptr<void> output;

    // Engines, made on first use.
    std::array<std::unique_ptr<Engine>, kEngineKinds> engines;

    template <class T>
    T& engine() {
        auto& slot = engines[static_cast<size_t>(T::kKind)];
        if (!slot) slot = std::make_unique<T>(*this);
        return static_cast<T&>(*slot);
    }
    template <class T>
    T* engine_if_made() {
        return static_cast<T*>(engines[static_cast<size_t>(T::kKind)].get());
    }

    // Brings every engine up to the present.
    void advance_all(Ticks now);
    // The earliest moment any engine has something due.
    Ticks next_due_all() const;

    // Callbacks: installed per side and event code.
    std::map<std::pair<CallbackSide, int>, CallbackSlot> callbacks;
    // Raises an event: if a callback is installed for it, it is queued for
    // the service thread, or merged into the pending event of its kind.
    void raise(CallbackSide side, int event);
    // Raises an output event for whichever form (extended or plain) is
    // installed for it.
    void raise_output(int event) {
        raise(CallbackSide::OutputEx, event);
        raise(CallbackSide::OutputPlain, event);
    }
    // Removes a callback; on return it is not running and will not run.
    void remove_callback(std::unique_lock<std::mutex>& lock, CallbackSide side, int event);
    // Removes every callback of one side (the clear of its operation).
    void remove_callbacks(std::unique_lock<std::mutex>& lock, CallbackSide side);
    // Waits until the callback of this card that runs now (if any) has
    // returned, unless the caller is that callback or the callback waits
    // for the caller (see "Waiting for a callback" above).  True when no
    // callback of the card runs on return.
    bool quiesce(std::unique_lock<std::mutex>& lock);

    // Wakes the service thread to look at the engines again (after a start).
    void wake_service();

    // Waits with the lock released until `at` (simulated), a release of the
    // card, or a notify of `changed`, whichever comes first.
    void wait_until(std::unique_lock<std::mutex>& lock, Ticks at);

    // The nap of a check call that found nothing new: with the lock released
    // until nap_end(due), then a step of the engines to the present.  While
    // it naps, poll_step_at holds the moment of that step, and the service
    // thread leaves the stepping of a running acquisition up to then to it
    // (Acquisition::service_due): a program polling the card and the
    // service thread wake up in turn, not each on its own.
    void poll_nap(std::unique_lock<std::mutex>& lock, Ticks due);
    // The step that a napping check call has promised (the earliest of
    // them when several nap), or kNever.
    Ticks poll_step_at = kNever;

    // Service thread state.
    struct Pending {
        CallbackSide side;
        int event;
        CallbackSlot slot;
        uint64_t merged = 0;  // further events of its kind raised while it waited
    };
    std::deque<Pending> pending;  // at most one entry per kind
    uint64_t events_merged = 0;   // merged events since registration
    std::thread service;
    std::thread::id service_id;
    bool in_callback = false;
    uint64_t callbacks_begun = 0;  // callbacks started so far (for quiesce)
    bool stopping = false;
    std::condition_variable service_wake;
    std::condition_variable callback_done;
    // Woken when the card's state changes in a way a waiting call looks at
    // (an operation cleared or ended, the card released).
    std::condition_variable changed;

    // The card whose callback this card's running callback waits for (in
    // quiesce), guarded by the lock of the wait graph, not the card's.
    Card* waiting_for = nullptr;
};

// Registration: the handle, or a negative status.
int16_t register_card(uint16_t type, uint16_t number);
// Release: stops everything, removes callbacks, frees the handle.  Safe from
// any thread, inside a callback of the card too, and when several releases
// of a card meet: the card is released once and every later call gets
// PRL_ERR_INVALID_CARD.
int16_t release_card(uint16_t handle);

// The card of a handle, or null for an unknown or released handle (taken
// under the registry lock; the card's own lock is not taken).
std::shared_ptr<Card> find_card(uint16_t handle);

// The analog input of a channel at a moment, in volts: the configured signal,
// or the output of the same number when the outputs are wired to the inputs.
double input_volts(const Card& card, int channel, Ticks at);
// The converter code of a channel at a moment, by its configured range.
int16_t input_code_at(const Card& card, int channel, Ticks at);

}  // namespace cardsim
