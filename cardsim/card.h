// The registered cards of the process and what every card shares: its model,
// the channel and port state of the single-point calls, the engines of its
// timed operations, its program callbacks and the service thread that drives
// the engines and runs the callbacks.
//
// Locking: one library lock guards every card's state.  Every library call
// takes it, brings the card's engines up to the present and does its work.
// Callbacks run on the card's service thread with the lock released, one at a
// time, so a callback may call back into the library.
#pragma once

#include <array>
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
    uint16_t handle = 0;
    const Model* model = nullptr;
    int number = 0;
    bool released = false;

    // What each analog input sees, from the configuration.
    std::vector<SignalRule> ai_signal;

    // Single-point analog state.
    std::vector<uint16_t> ai_range;   // range code per input channel
    std::vector<double> ao_volts;     // level each output drives now
    std::vector<bool> ao_bipolar;     // output polarity per channel
    std::vector<double> ao_ref;       // output reference (full scale) per channel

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
    // the service thread.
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
    // Waits until no callback of this card runs (unless the caller is that
    // callback), so that what was just removed or stopped stays quiet.
    void quiesce(std::unique_lock<std::mutex>& lock);

    // Wakes the service thread to look at the engines again (after a start).
    void wake_service();

    // Service thread state.
    struct Pending {
        CallbackSide side;
        int event;
        CallbackSlot slot;
    };
    std::deque<Pending> pending;
    std::thread service;
    std::thread::id service_id;
    bool in_callback = false;
    uint64_t callbacks_begun = 0;  // callbacks started so far (for quiesce)
    bool stopping = false;
    std::condition_variable service_wake;
    std::condition_variable callback_done;
};

// The lock that guards every card.
std::mutex& library_lock();

// Registration: the handle, or a negative status.
int16_t register_card(uint16_t type, uint16_t number);
// Release: stops everything, removes callbacks, frees the handle.
int16_t release_card(uint16_t handle);

// The card of a handle, or null for an unknown or released handle.  Call with
// the library lock held.
Card* find_card(uint16_t handle);

// The analog input of a channel at a moment, in volts: the configured signal,
// or the output of the same number when the outputs are wired to the inputs.
double input_volts(const Card& card, int channel, Ticks at);
// The converter code of a channel at a moment, by its configured range.
int16_t input_code_at(const Card& card, int channel, Ticks at);

}  // namespace cardsim
