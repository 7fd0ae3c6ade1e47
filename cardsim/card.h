// The registered cards of the process and what every card shares: its model,
// the channel and port state of the single-point calls, the engines of its
// timed operations, and its monitor, which owns the card's lock, its one
// condition, the events waiting for their callbacks, the quiescing of
// callbacks and the service thread that drives the engines and runs the
// callbacks.  cardsim/README.md has the thread model and the lock order.
//
// Locking.  Every card has its own lock (Monitor::mutex), which guards all
// of its state; a call takes the lock of its card only, so calls on
// different cards never wait for each other.  The registry lock guards only
// the list of cards (it is held for registration and for looking a handle
// up, never for a card's work).  No code holds two card locks at once.
// Callbacks run on the card's service thread with the card's lock released,
// one at a time, so a callback may call back into the library, on its own
// card or another.
//
// The engines never see the lock: they reach their card through the narrow
// interface of Card (the time, raising an event, a wake-up, what waits), and
// every one of those checks that its caller holds the card's lock.
//
// Waiting for a callback.  A call that removes a callback, clears an
// operation or releases a card waits (with the card's lock released) for the
// callback of that card that is running, if any, to return.  Such a wait is
// skipped when that callback is itself waiting, directly or through callbacks
// of other cards, for the callback that makes the call: the waits of
// callbacks for each other can never close a cycle.
//
// Events.  A raised event waits for the service thread in the card's queue,
// in the order raised, up to kPendingPerKind of one kind (side and event
// code); beyond that bound an event is merged into the last one of its kind
// still waiting and counted, so that memory stays bounded whatever the rates.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "cardsim/clock.h"
#include "cardsim/config.h"
#include "cardsim/convert.h"
#include "cardsim/models.h"
#include "cardsim/output_history.h"
#include "cardsim/sync.h"

namespace cardsim {

struct Card;

// One engine per kind of timed operation.  An engine keeps its own time: at
// every step it works out from the simulated clock what has become due since
// the last step.  Every function of an engine is called with its card's
// lock held (by a library call or by the card's service thread).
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
    // The next moment the service thread must step the engine for work of
    // its own (next_due, or sooner).
    virtual Ticks service_due(const Card& card, Ticks now) const { return next_due(card); }
    // Where the data of an operation that produces them as the clock passes
    // begin (the service thread then steps it a slice at a time, by the
    // clock's policy), or kNever while it produces nothing that way.
    virtual Ticks stream_start() const { return kNever; }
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

// An event waiting for its callback.
struct PendingEvent {
    CallbackSide side;
    int event;
    CallbackSlot slot;    // the callback installed when it was raised
    uint64_t merged = 0;  // further events of its kind merged into it
};

// Events of one kind that wait at most, per card.
constexpr size_t kPendingPerKind = 4096;

// The events of a card waiting for the service thread, in the order raised,
// at most kPendingPerKind of one kind (side and event code).
class EventQueue {
public:
    // Queues `count` events of a kind; those beyond the bound of the kind
    // are merged into the last of its kind.  Gives the number merged.
    uint64_t push(CallbackSide side, int event, CallbackSlot slot, uint64_t count);
    bool empty() const { return q_.empty(); }
    size_t size() const { return q_.size(); }
    PendingEvent pop();
    // Drops every event for which `drop(side, event)` holds.
    void drop_if(const std::function<bool(CallbackSide, int)>& drop);
    void clear();

private:
    using Kind = std::pair<CallbackSide, int>;
    std::deque<PendingEvent> q_;
    std::map<Kind, size_t> count_;  // events waiting, per kind
};

// The card's monitor: its lock, its one condition, its event queue and
// installed callbacks, the quiescing of callbacks and the service thread.
class Monitor {
public:
    // The card's lock: it guards the whole card, the members below and the
    // card's device state and engines (which are reached only from calls
    // that hold it, through with_card, and from the service thread).
    Mutex mutex ACQUIRED_BEFORE(wait_graph_lock);

    // The lock of the waits of callbacks for callbacks of other cards
    // (waiting_for_ of every card); taken inside a card's lock, never the
    // other way round.
    static Mutex wait_graph_lock;

    // Callbacks.  An output callback replaces the one of either form
    // installed for its event.
    void install(CallbackSide side, int event, CallbackSlot slot) REQUIRES(mutex);
    // Removes one callback, or every callback of a side; neither is
    // running on return (see quiesce).
    void remove(CallbackSide side, int event) REQUIRES(mutex);
    void remove_side(CallbackSide side) REQUIRES(mutex);
    bool has_callbacks(CallbackSide side) const REQUIRES(mutex);
    bool any_callbacks() const REQUIRES(mutex) { return !callbacks_.empty(); }
    // Raises `count` events of a kind: queued for the service thread when a
    // callback is installed for them (merged beyond the queue's bound).
    void raise(CallbackSide side, int event, uint64_t count) REQUIRES(mutex);
    void drop_pending(const std::function<bool(CallbackSide, int)>& drop) REQUIRES(mutex);
    // Events merged since registration, and the events waiting now.
    uint64_t events_merged() const REQUIRES(mutex) { return events_merged_; }
    size_t events_waiting() const REQUIRES(mutex) { return pending_.size(); }
    // Waits until the callback of this card that runs now (if any) has
    // returned, unless the caller is that callback or the callback waits
    // for the caller (see "Waiting for a callback" above).  True when no
    // callback of the card runs on return.
    bool quiesce() REQUIRES(mutex);

    // Wakes the service thread and every call waiting on the card to look
    // at it again.
    void wake() { cond_.notify_all(); }
    // Waits with the lock let go until `at` (simulated), a wake-up, the
    // release of the card or kRecheck of real time, whichever comes first.
    // On the virtual clock it moves time on to `at` (at most kRecheck ahead)
    // instead (advance_time).
    void wait_until(Ticks at) REQUIRES(mutex);
    // The nap of a polling call that found nothing new: with the lock let go
    // until the clock's nap_end(due).  While it naps, the step it makes at
    // the end is promised to the service thread (CardClock::service_step).
    // On the virtual clock the nap moves time on to its end instead.
    void poll_nap(Ticks due) REQUIRES(mutex);
    // The step that a napping polling call has promised (the earliest of
    // them when several nap), or kNever.
    Ticks poll_step() const REQUIRES(mutex) { return poll_step_at_; }

    // Starts the service thread of `card` (false when none could be made).
    bool start(const std::shared_ptr<Card>& card) REQUIRES(mutex);
    // The release's part: no callback runs or is delivered any more and the
    // service thread is told to end.  Returns the thread when the caller
    // must join it (after letting the lock go), or an empty one when the
    // thread ends by itself: the caller is its callback, or waiting for its
    // callback would close a cycle of callbacks waiting for each other.
    std::thread shut_down() REQUIRES(mutex);

private:
    friend void serve(std::shared_ptr<Card> card);

    // Tells the virtual clock's scheduler how many of this card's events
    // wait for or run in a callback now (after every change of either).
    void account() REQUIRES(mutex);

    CondVar cond_;
    int64_t accounted_ GUARDED_BY(mutex) = 0;  // what account() last told
    EventQueue pending_ GUARDED_BY(mutex);
    std::map<std::pair<CallbackSide, int>, CallbackSlot> callbacks_ GUARDED_BY(mutex);
    uint64_t events_merged_ GUARDED_BY(mutex) = 0;
    std::thread service_ GUARDED_BY(mutex);
    std::thread::id service_id_ GUARDED_BY(mutex);
    bool in_callback_ GUARDED_BY(mutex) = false;
    uint64_t callbacks_begun_ GUARDED_BY(mutex) = 0;  // callbacks started so far
    bool stopping_ GUARDED_BY(mutex) = false;
    Ticks poll_step_at_ GUARDED_BY(mutex) = kNever;
    // The card whose callback this card's running callback waits for.
    Monitor* waiting_for_ GUARDED_BY(wait_graph_lock) = nullptr;
};

// Direction of each part of the digital ports: A, B, lower C and upper C.
enum class PortDir : uint8_t { Input, Output };

struct Card {
    Monitor monitor;

    uint16_t handle = 0;
    const Model* model = nullptr;
    int number = 0;
    // Set once, by the release, under the lock; may be read without it.
    std::atomic<bool> released{false};
    // An auto-calibration is under way (the card's lock is let go meanwhile).
    bool calibrating = false;

    // What each analog input sees, from the configuration.
    std::vector<SignalRule> ai_signal;

    // Single-point analog state.
    std::vector<uint16_t> ai_range;  // range code per input channel
    std::vector<double> ao_volts;    // level each output drives now
    // With the outputs wired to the inputs: each output's recent changes of
    // level, so that an input sampled at a moment a little in the past sees
    // the level the output drove then.
    OutputHistory ao_history;
    static constexpr size_t kOutputHistory = OutputHistory::kMostChanges;
    // Drives output `channel` with `code` from the moment `at` on: the level,
    // by the channel's polarity and reference, and the output recording.
    void drive_output(int channel, uint16_t code, Ticks at);
    // Drives `count` updates of the `nch` channels `channels`, update j at
    // `first` + j x `interval` with codes[j x nch + c] on channels[c]: the
    // same as drive_output of each code in turn, update after update, with
    // the levels looked up and handed to the history a channel's stretch at
    // a time, and no recording call when no recording is on.
    void drive_outputs(const uint16_t* channels, size_t nch, const uint16_t* codes, uint64_t count,
                       Ticks first, Ticks interval);
    std::vector<bool> ao_bipolar;  // output polarity per channel
    std::vector<double> ao_ref;    // output reference (full scale) per channel
    // The levels of the codes by each channel's polarity and reference, made
    // on first use by drive_outputs.
    std::vector<OutputLevels> ao_levels;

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

    // The engines' interface to their card.  Each is called with the card's
    // lock held, and checks that it is.

    // Brings every engine up to the present (nothing once released).
    void advance_all(Ticks now);
    // The earliest moment any engine has something due.
    Ticks next_due_all() const;
    // Raises `count` events: queued for the service thread when a callback
    // is installed for them.
    void raise(CallbackSide side, int event, uint64_t count = 1);
    // Raises output events for whichever form (extended or plain) is
    // installed for them.
    void raise_output(int event, uint64_t count = 1) {
        raise(CallbackSide::OutputEx, event, count);
        raise(CallbackSide::OutputPlain, event, count);
    }
    bool has_callbacks(CallbackSide side) const;
    // Drops the events still waiting for which `drop(side, event)` holds
    // (the clear of an operation).
    void drop_pending(const std::function<bool(CallbackSide, int)>& drop);
    void install_callback(CallbackSide side, int event, CallbackSlot slot);
    // Removes a callback; on return it is not running and will not run.
    void remove_callback(CallbackSide side, int event);
    // Removes every callback of one side (the clear of its operation).
    void remove_callbacks(CallbackSide side);
    // See Monitor::quiesce.
    bool quiesce();
    // Wakes the service thread and the calls waiting on the card (after a
    // start, an end, a trigger edge).
    void wake() { monitor.wake(); }
    // Waits with the lock let go until `at` (simulated), a wake-up or the
    // release of the card; the caller looks again in any case.
    void wait_until(Ticks at);
    // The nap of a polling call that found nothing new (Monitor::poll_nap),
    // then a step of the engines to the present.
    void poll_nap(Ticks due);
};

// The virtual clock's share of every library call (api.h's entry); nothing
// on the real clock.  A call of a program thread holds the scheduler for its
// whole length: it first lets every callback still due return, then moves
// time on by kCallCost (stepping every card on the way), and at its end lets
// the callbacks it raised return.  A call made from a callback only adds
// kCallCost to the time.
class CallTime {
public:
    CallTime();
    ~CallTime();
    CallTime(const CallTime&) = delete;
    CallTime& operator=(const CallTime&) = delete;

private:
    bool held_ = false;
};

// On the virtual clock: moves time on to `at`, a wait's or a nap's end.  From
// a program thread's call every card is stepped in time order up to it
// (earliest due first, ties by handle), and each callback raised on the way
// returns before time moves past its event.  From a callback (or any other
// thread) the time alone moves there: the other cards are stepped once the
// callback has returned, since waiting here for them would wait for itself.
void advance_time(Ticks at);

// Registration: the handle, or a negative status.
int16_t register_card(uint16_t type, uint16_t number);
// Release: stops everything, removes callbacks, frees the handle.  Safe from
// any thread, inside a callback of the card too, and when several releases
// of a card meet: the card is released once and every later call gets
// PRL_ERR_INVALID_CARD.  On return nothing of the card touches a program's
// buffer or runs a callback again.
int16_t release_card(uint16_t handle);

// The card of a handle, or null for an unknown or released handle (taken
// under the registry lock; the card's own lock is not taken).
std::shared_ptr<Card> find_card(uint16_t handle);

// The handles of the cards registered now, for the control calls
// (prlio/sim.h) that act on every card.
std::vector<uint16_t> registered_handles();
// Runs `work` under the registry's lock when no card is registered (so that
// none is registered meanwhile) and returns true; false, without running
// it, while a card is registered.
bool when_no_card(const std::function<void()>& work);

// The analog input of a channel at a moment, in volts: the configured signal,
// or the output of the same number when the outputs are wired to the inputs.
double input_volts(const Card& card, int channel, Ticks at);
// The converter code of a channel at a moment, by its configured range.
int16_t input_code_at(const Card& card, int channel, Ticks at);

}  // namespace cardsim
