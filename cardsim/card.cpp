#include "cardsim/card.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>

#include "cardsim/claims.h"
#include "cardsim/config.h"
#include "cardsim/convert.h"
#include "cardsim/recording.h"
#include "cardsim/sampler.h"
#include "cardsim/trace.h"
#include "prlio/prlio.h"

namespace cardsim {

Mutex Monitor::wait_graph_lock;

namespace {

// Handles are the numbers 0 to 0x7fff (a registration returns them as a
// non-negative 16-bit status).
constexpr uint16_t kHandles = 0x8000;

struct Registry {
    // Taken before a card's lock (registration starts the new card's service
    // thread under both), never after it.
    Mutex lock;
    // The cards registered and not yet released (a card being released
    // stays until its release has finished, so that its handle is not given
    // out meanwhile).
    std::vector<std::shared_ptr<Card>> cards GUARDED_BY(lock);
    // The handle given out next, when it is free: handles go round the whole
    // range in registration order, so that a released handle is given out
    // again only after every other one.
    uint16_t next GUARDED_BY(lock) = 0;

    bool taken(uint16_t handle) const REQUIRES(lock) {
        return std::any_of(cards.begin(), cards.end(),
                           [&](const std::shared_ptr<Card>& c) { return c->handle == handle; });
    }
};

Registry& registry() {
    static Registry* r = new Registry;  // kept to the end of the process
    return *r;
}

// The monitor of the card whose callback the calling thread runs, or null.
thread_local Monitor* t_callback_monitor = nullptr;

// The calling thread is a card's service thread (its callbacks run there).
thread_local bool t_service_thread = false;
// The calling thread is a program thread inside a library call and holds
// the scheduler's lock (virtual clock only).
thread_local bool t_in_call = false;

// The virtual clock's scheduler: the one owner of virtual time.  Its lock is
// held by a program thread for the whole of a library call and by the idle
// mover while it moves time; it is taken before the registry lock and any
// card lock, never while one is held.  The callbacks never take it.
class Scheduler {
public:
    Mutex lock;

    // Events of every card that wait for or run in a callback now.
    std::atomic<int64_t> outstanding{0};
    // Program threads inside (or waiting to enter) a library call.
    std::atomic<int> inside{0};
    // When the last of them left the library (steady clock, nanoseconds).
    std::atomic<int64_t> left_at{0};

    // Waits until every event raised so far has had its callback return.
    void settle() {
        for (int64_t v; (v = outstanding.load()) > 0;) outstanding.wait(v);
    }
    // Steps every card in time order up to `target`, callbacks returning
    // before time moves on; the clock then stands at `target` at least.
    void advance_to(Ticks target) REQUIRES(lock);
    // The next moment something is due on a card that has a callback
    // installed (kNever: none).
    Ticks next_callback_due();
    // Starts the idle mover, once.
    void start_idle();

private:
    void idle_loop();
    std::once_flag idle_once_;
};

Scheduler& scheduler() {
    static Scheduler* s = new Scheduler;  // kept to the end of the process
    return *s;
}

int64_t steady_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long no program thread must have been inside the library before the
// idle mover moves time for the callbacks.
constexpr std::chrono::milliseconds kIdleAfter{10};

bool installed(const Config& cfg, uint16_t type, uint16_t number) {
    if (!cfg.cards_listed) return number <= 3;
    return std::any_of(cfg.cards.begin(), cfg.cards.end(), [&](const InstalledCard& c) {
        return c.model == type && c.number == number;
    });
}

// The live cards, by handle.
std::vector<std::shared_ptr<Card>> live_cards() {
    std::vector<std::shared_ptr<Card>> cards;
    {
        Registry& r = registry();
        MutexLock hold(r.lock);
        for (const std::shared_ptr<Card>& c : r.cards)
            if (!c->released) cards.push_back(c);
    }
    std::sort(cards.begin(), cards.end(),
              [](const auto& a, const auto& b) { return a->handle < b->handle; });
    return cards;
}

void Scheduler::advance_to(Ticks target) {
    lock.assert_held();
    VirtualClock& clk = virtual_clock();
    settle();
    for (;;) {
        // Every card up to the present, in handle order, each card's
        // callbacks returning before the next card moves; then on to the
        // earliest moment a card with a callback installed has something
        // due.  Only such a card holds time at each of its moments (its
        // callback returns before time passes the event); a card without
        // one is stepped across as many of its moments as a step spans, as
        // the calls that look at it later find it (a wait on it ends at its
        // own next moment).  A double buffer of a few samples at the fastest
        // rate, polled, so costs one step per call, not one per half.
        Ticks now = clk.now();
        Ticks next = kNever;
        for (const std::shared_ptr<Card>& card : live_cards()) {
            {
                MutexLock hold(card->monitor.mutex);
                if (card->released) continue;
                card->advance_all(now);
                if (card->monitor.any_callbacks()) {
                    Ticks due = card->next_due_all();
                    if (due > now) next = std::min(next, due);
                }
            }
            settle();
        }
        if (next > target) break;
        clk.move_to(next);
    }
    clk.move_to(target);
}

Ticks Scheduler::next_callback_due() {
    Ticks now = virtual_clock().now();
    Ticks next = kNever;
    for (const std::shared_ptr<Card>& card : live_cards()) {
        MutexLock hold(card->monitor.mutex);
        if (card->released || !card->monitor.any_callbacks()) continue;
        Ticks due = card->next_due_all();
        if (due > now) next = std::min(next, due);
    }
    return next;
}

// The idle mover: when no program thread has been inside the library for
// kIdleAfter of real time and a card with a callback installed has something
// due, moves time on from one such moment to the next until a program thread
// calls again.  A program that installs no callback is never moved by it.
void Scheduler::idle_loop() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto quiet = [&] {
            return inside.load() == 0 && steady_nanoseconds() - left_at.load() >=
                                             std::chrono::nanoseconds(kIdleAfter).count();
        };
        if (!quiet()) continue;
        MutexLock hold(lock);
        while (inside.load() == 0) {
            Ticks due = next_callback_due();
            if (due >= kFar) break;
            advance_to(due);
        }
    }
}

void Scheduler::start_idle() {
    std::call_once(idle_once_, [this] {
        try {
            std::thread(&Scheduler::idle_loop, this).detach();
        } catch (const std::system_error&) {
            // No idle mover: time still moves through every call.
        }
    });
}

void run_callback(const PendingEvent& p) {
    if (p.side == CallbackSide::OutputPlain) {
        reinterpret_cast<PRL_EventCallback>(p.slot.function)(p.event);
    } else {
        reinterpret_cast<PRL_EventCallbackEx>(p.slot.function)(p.event, p.slot.arg);
    }
}

const char* side_name(CallbackSide side) { return side == CallbackSide::InputEx ? "AI" : "AO"; }

}  // namespace

// ---------------------------------------------------------------------------
// The event queue

uint64_t EventQueue::push(CallbackSide side, int event, CallbackSlot slot, uint64_t count) {
    size_t& n = count_[{side, event}];
    for (; count > 0 && n < kPendingPerKind; --count, ++n) q_.push_back({side, event, slot, 0});
    if (count == 0) return 0;
    // Beyond the bound: merged into the last of its kind, which is there (the
    // kind has kPendingPerKind waiting).
    for (auto it = q_.rbegin(); it != q_.rend(); ++it) {
        if (it->side == side && it->event == event) {
            it->merged += count;
            break;
        }
    }
    return count;
}

PendingEvent EventQueue::pop() {
    PendingEvent p = q_.front();
    q_.pop_front();
    auto it = count_.find({p.side, p.event});
    if (it != count_.end() && --it->second == 0) count_.erase(it);
    return p;
}

void EventQueue::drop_if(const std::function<bool(CallbackSide, int)>& drop) {
    std::erase_if(q_, [&](const PendingEvent& p) { return drop(p.side, p.event); });
    count_.clear();
    for (const PendingEvent& p : q_) ++count_[{p.side, p.event}];
}

void EventQueue::clear() {
    q_.clear();
    count_.clear();
}

// ---------------------------------------------------------------------------
// The monitor

void Monitor::install(CallbackSide side, int event, CallbackSlot slot) {
    // One function per event of the output side, in either form.
    if (side != CallbackSide::InputEx) {
        callbacks_.erase({CallbackSide::OutputEx, event});
        callbacks_.erase({CallbackSide::OutputPlain, event});
    }
    callbacks_[{side, event}] = slot;
}

void Monitor::remove(CallbackSide side, int event) {
    callbacks_.erase({side, event});
    quiesce();
}

void Monitor::remove_side(CallbackSide side) {
    std::erase_if(callbacks_, [&](const auto& entry) { return entry.first.first == side; });
    quiesce();
}

bool Monitor::has_callbacks(CallbackSide side) const {
    for (const auto& entry : callbacks_)
        if (entry.first.first == side) return true;
    return false;
}

void Monitor::raise(CallbackSide side, int event, uint64_t count) {
    auto it = callbacks_.find({side, event});
    if (it == callbacks_.end() || count == 0) return;
    events_merged_ += pending_.push(side, event, it->second, count);
    account();
    cond_.notify_all();
}

void Monitor::drop_pending(const std::function<bool(CallbackSide, int)>& drop) {
    pending_.drop_if(drop);
    account();
}

void Monitor::account() {
    int64_t now = static_cast<int64_t>(pending_.size()) + (in_callback_ ? 1 : 0);
    if (now == accounted_) return;
    Scheduler& s = scheduler();
    s.outstanding.fetch_add(now - accounted_);
    accounted_ = now;
    s.outstanding.notify_all();
}

bool Monitor::quiesce() {
    if (std::this_thread::get_id() == service_id_) return !in_callback_;
    if (!in_callback_) return true;
    Monitor* me = t_callback_monitor;
    if (me) {
        // A callback of another card waits for this card's callback: not when
        // that callback waits (through any chain of callbacks) for this one.
        MutexLock graph(wait_graph_lock);
        for (Monitor* c = this; c; c = c->waiting_for_)
            if (c == me) return false;
        me->waiting_for_ = this;
    }
    // Waits for the callback under way to return, not for a moment with none
    // running: a backlog of events for other callbacks must not keep the
    // caller waiting (what was removed or stopped cannot start again).
    uint64_t begun = callbacks_begun_;
    while (in_callback_ && callbacks_begun_ == begun) cond_.wait(mutex);
    if (me) {
        MutexLock graph(wait_graph_lock);
        me->waiting_for_ = nullptr;
    }
    return true;
}

void Monitor::wait_until(Ticks at) {
    CardClock& c = card_clock();
    Ticks end = std::min(at, ticks_add(c.now(), c.ticks_in(kRecheck)));
    if (c.is_virtual()) {
        mutex.unlock();
        advance_time(end);
        mutex.lock();
        return;
    }
    c.wait_until(cond_, mutex, end);
}

void Monitor::poll_nap(Ticks due) {
    CardClock& c = card_clock();
    Ticks end = c.nap_end(due);
    if (c.is_virtual()) {
        mutex.unlock();
        advance_time(end);
        mutex.lock();
        return;
    }
    // The slot holds the promise of a caller that still naps, or kNever:
    // each caller takes back only its own, and a promise replaced by an
    // earlier one is simply not counted on.
    if (end < poll_step_at_) poll_step_at_ = end;
    mutex.unlock();
    c.sleep_until(end);
    mutex.lock();
    if (poll_step_at_ == end) poll_step_at_ = kNever;
}

// Drives the card's engines and runs its callbacks until the card is
// released.  Once told to stop it touches nothing of the card: a callback
// that released its own card returns into this loop, which ends at once.
void serve(std::shared_ptr<Card> card) {
    Monitor& m = card->monitor;
    CardClock& clk = card_clock();
    t_service_thread = true;
    MutexLock lock(m.mutex);
    while (!m.stopping_) {
        Ticks now = clk.now();
        // On the virtual clock the scheduler and the calls step the engines.
        if (!clk.is_virtual()) card->advance_all(now);
        if (!m.pending_.empty()) {
            PendingEvent p = m.pending_.pop();
            auto it = m.callbacks_.find({p.side, p.event});
            if (it == m.callbacks_.end() || it->second.function != p.slot.function) {
                m.account();
                continue;
            }
            if (p.merged > 0 && tracing()) {
                char text[120];
                snprintf(text, sizeof text, "%s event %d delivered once for %llu more raised",
                         side_name(p.side), p.event, static_cast<unsigned long long>(p.merged));
                trace_note(text);
            }
            m.in_callback_ = true;
            ++m.callbacks_begun_;
            m.account();
            lock.unlock();
            t_callback_monitor = &m;
            run_callback(p);
            t_callback_monitor = nullptr;
            lock.lock();
            m.in_callback_ = false;
            m.account();
            m.wake();
            continue;
        }
        // The next thing an engine has due, and the next step of the data
        // that appear as the clock passes them (now: what the step above
        // wrote up to), made one with it or spread up to it.
        Ticks due = kNever;
        Ticks stream = kNever;
        for (auto& e : card->engines) {
            if (!e || clk.is_virtual()) continue;
            due = std::min(due, e->service_due(*card, now));
            stream = std::min(stream, e->stream_start());
        }
        if (stream != kNever)
            due = std::min(due, clk.service_step(now, m.poll_step_at_, stream, due));
        // A card whose engines do not keep up with the clock (a step due
        // already at the moment this one stepped to) lets the program's
        // calls in between its steps (kHandOver).
        if (!clk.is_virtual() && due <= now) {
            lock.unlock();
            std::this_thread::sleep_for(kHandOver);
            lock.lock();
            continue;
        }
        clk.wait_until(m.cond_, m.mutex, due);
    }
}

bool Monitor::start(const std::shared_ptr<Card>& card) {
    try {
        service_ = std::thread(serve, card);
    } catch (const std::system_error&) {
        return false;
    }
    service_id_ = service_.get_id();
    return true;
}

std::thread Monitor::shut_down() {
    callbacks_.clear();
    pending_.clear();
    account();
    stopping_ = true;
    cond_.notify_all();
    bool own = std::this_thread::get_id() == service_id_;
    // From elsewhere the release waits for the callback under way; no other
    // starts now.
    bool quiet = !own && quiesce();
    std::thread service = std::move(service_);
    if (quiet) return service;
    // The release comes from the card's own callback, or from a callback
    // that the running callback waits for: the thread ends by itself when
    // its callback returns, and touches nothing of the card on the way.
    if (service.joinable()) service.detach();
    return {};
}

// ---------------------------------------------------------------------------
// Virtual time

void advance_time(Ticks at) NO_THREAD_SAFETY_ANALYSIS {
    // The lock is held whenever t_in_call is set (CallTime).
    if (t_in_call) scheduler().advance_to(at);
    else virtual_clock().move_to(at);
}

CallTime::CallTime() NO_THREAD_SAFETY_ANALYSIS {
    if (!card_clock().is_virtual() || t_in_call) return;
    if (t_service_thread) {
        virtual_clock().add(kCallCost);
        return;
    }
    Scheduler& s = scheduler();
    ++s.inside;
    s.lock.lock();
    t_in_call = true;
    held_ = true;
    s.advance_to(ticks_add(virtual_clock().now(), kCallCost));
}

CallTime::~CallTime() NO_THREAD_SAFETY_ANALYSIS {
    if (!held_) return;
    Scheduler& s = scheduler();
    s.settle();
    t_in_call = false;
    s.left_at.store(steady_nanoseconds());
    s.lock.unlock();
    --s.inside;
}

// ---------------------------------------------------------------------------
// The card

void Card::advance_all(Ticks now) {
    monitor.mutex.assert_held();
    if (released) return;
    // The outputs first: an input wired to an output then samples levels
    // that are already known up to `now`.
    static constexpr EngineKind order[] = {EngineKind::Waveform, EngineKind::Group,
                                           EngineKind::Counter, EngineKind::Acquisition};
    for (EngineKind k : order)
        if (auto& e = engines[static_cast<size_t>(k)]) e->advance(*this, now);
}

Ticks Card::next_due_all() const {
    monitor.mutex.assert_held();
    Ticks due = kNever;
    for (auto& e : engines)
        if (e) due = std::min(due, e->next_due(*this));
    return due;
}

void Card::raise(CallbackSide side, int event, uint64_t count) {
    monitor.mutex.assert_held();
    monitor.raise(side, event, count);
}

bool Card::has_callbacks(CallbackSide side) const {
    monitor.mutex.assert_held();
    return monitor.has_callbacks(side);
}

void Card::drop_pending(const std::function<bool(CallbackSide, int)>& drop) {
    monitor.mutex.assert_held();
    monitor.drop_pending(drop);
}

void Card::install_callback(CallbackSide side, int event, CallbackSlot slot) {
    monitor.mutex.assert_held();
    monitor.install(side, event, slot);
}

void Card::remove_callback(CallbackSide side, int event) {
    monitor.mutex.assert_held();
    monitor.remove(side, event);
}

void Card::remove_callbacks(CallbackSide side) {
    monitor.mutex.assert_held();
    monitor.remove_side(side);
}

bool Card::quiesce() {
    monitor.mutex.assert_held();
    return monitor.quiesce();
}

void Card::wait_until(Ticks at) {
    monitor.mutex.assert_held();
    if (released) return;
    monitor.wait_until(at);
}

void Card::poll_nap(Ticks due) {
    monitor.mutex.assert_held();
    monitor.poll_nap(due);
    advance_all(now_ticks());
}

void Card::drive_output(int channel, uint16_t code, Ticks at) {
    record_output(*this, channel, code, at);
    double earlier = ao_volts[channel];
    double volts = output_volts(code, ao_bipolar[channel], ao_ref[channel]);
    ao_volts[channel] = volts;
    if (config().wiring.ao_to_ai) ao_history.record(channel, at, earlier, volts);
}

void Card::drive_outputs(const uint16_t* channels, size_t nch, const uint16_t* codes,
                         uint64_t count, Ticks first, Ticks interval) {
    if (count == 0 || nch == 0) return;
    // A channel listed twice takes its codes in the list's order, update
    // after update: code by code.
    for (size_t c = 1; c < nch; ++c)
        for (size_t d = 0; d < c; ++d)
            if (channels[c] == channels[d]) {
                Ticks at = first;
                for (uint64_t j = 0; j < count; ++j, at += interval)
                    for (size_t k = 0; k < nch; ++k)
                        drive_output(channels[k], codes[j * nch + k], at);
                return;
            }
    if (recording()) {
        Ticks at = first;
        for (uint64_t j = 0; j < count; ++j, at += interval)
            for (size_t c = 0; c < nch; ++c)
                record_output(*this, channels[c], codes[j * nch + c], at);
    }
    const uint64_t last = (count - 1) * nch;
    if (!config().wiring.ao_to_ai) {
        // Only the last level of each channel is kept.
        for (size_t c = 0; c < nch; ++c)
            ao_volts[channels[c]] =
                output_volts(codes[last + c], ao_bipolar[channels[c]], ao_ref[channels[c]]);
        return;
    }
    if (ao_levels.size() < ao_volts.size()) ao_levels.resize(ao_volts.size());
    for (size_t c = 0; c < nch; ++c) {
        const int ch = channels[c];
        OutputLevels& level = ao_levels[ch];
        level.set(ao_bipolar[ch], ao_ref[ch]);
        const uint16_t* own = codes + c;
        ao_history.record_run(static_cast<size_t>(ch), first, interval, count, ao_volts[ch],
                              [&](uint64_t j) { return level(own[j * nch]); });
        ao_volts[ch] = level(own[last]);
    }
}

// ---------------------------------------------------------------------------
// Registration and release

std::shared_ptr<Card> find_card(uint16_t handle) {
    Registry& r = registry();
    MutexLock hold(r.lock);
    for (const std::shared_ptr<Card>& c : r.cards)
        if (c->handle == handle) return c->released ? nullptr : c;
    return nullptr;
}

int16_t register_card(uint16_t type, uint16_t number) {
    const Config& cfg = config();
    if (!cfg.error.empty()) return PRL_ERR_CONFIG;
    set_time_scale(cfg.time_scale);
    const Model* model = find_model(type);
    if (!model || !installed(cfg, type, number)) return PRL_ERR_NO_CARD;

    Registry& r = registry();
    MutexLock hold(r.lock);
    for (auto& c : r.cards)
        if (!c->released && c->model->code == type && c->number == number)
            return PRL_ERR_CARD_IN_USE;
    if (r.cards.size() >= kHandles) return PRL_ERR_RESOURCE;  // every handle held
    // The next handle in turn that no card holds.
    uint16_t handle = r.next;
    while (r.taken(handle)) handle = static_cast<uint16_t>((handle + 1) % kHandles);
    // Another process of the user may hold the card.
    if (int16_t held = claim_card(type, number); held != PRL_NO_ERROR) return held;

    std::shared_ptr<Card> card;
    try {
        card = std::make_shared<Card>();
        card->handle = handle;
        card->model = model;
        card->number = number;
        for (int ch = 0; ch < model->ai_channels; ++ch)
            card->ai_signal.push_back(signal_for(cfg, type, number, ch));
        card->ai_range.assign(model->ai_channels, 1);
        card->ao_volts.assign(model->ao_channels, 0.0);
        card->ao_bipolar.assign(model->ao_channels, true);
        card->ao_ref.assign(model->ao_channels, 10.0);
        r.cards.push_back(card);
    } catch (const std::bad_alloc&) {
        unclaim_card(type, number);
        return PRL_ERR_RESOURCE;
    }
    // The service thread starts under the card's lock, so that it sees the
    // card complete.
    MutexLock card_lock(card->monitor.mutex);
    if (!card->monitor.start(card)) {
        r.cards.pop_back();  // no thread to drive it: the card stays free
        unclaim_card(type, number);
        return PRL_ERR_RESOURCE;
    }
    r.next = static_cast<uint16_t>((handle + 1) % kHandles);
    if (card_clock().is_virtual()) scheduler().start_idle();
    return static_cast<int16_t>(handle);
}

int16_t release_card(uint16_t handle) {
    std::shared_ptr<Card> card = find_card(handle);
    if (!card) return PRL_ERR_INVALID_CARD;
    std::thread service;
    {
        MutexLock lock(card->monitor.mutex);
        // Of releases that meet, the first to take the lock releases the card.
        if (card->released) return PRL_ERR_INVALID_CARD;
        card->advance_all(now_ticks());
        for (auto& e : card->engines)
            if (e) e->stop(*card);
        // Set once the release has done with the program's buffers (the stop
        // stores what a data file still lacks): a registration of the same
        // card that sees it may hand the same buffers to the new card.
        card->released = true;
        unclaim_card(card->model->code, static_cast<uint16_t>(card->number));
        // Calls of other threads waiting on the card (a synchronous run, a
        // clear at the end of a pass, a calibration) wake and see it
        // released; the service thread is told to end.
        service = card->monitor.shut_down();
    }
    // The card leaves the registry: its handle may be given out again, after
    // every other one (find_card refuses it meanwhile, as released).
    {
        Registry& r = registry();
        MutexLock hold(r.lock);
        std::erase(r.cards, card);
    }
    if (service.joinable()) service.join();
    return PRL_NO_ERROR;
}

std::vector<uint16_t> registered_handles() {
    Registry& r = registry();
    MutexLock hold(r.lock);
    std::vector<uint16_t> handles;
    for (const std::shared_ptr<Card>& c : r.cards)
        if (!c->released) handles.push_back(c->handle);
    return handles;
}

bool when_no_card(const std::function<void()>& work) {
    Registry& r = registry();
    MutexLock hold(r.lock);
    for (const std::shared_ptr<Card>& c : r.cards)
        if (!c->released) return false;
    work();
    return true;
}

double input_volts(const Card& card, int channel, Ticks at) {
    return InputSampler(card, channel).volts_at(at);
}

int16_t input_code_at(const Card& card, int channel, Ticks at) {
    return InputSampler(card, channel).code_at(at);
}

}  // namespace cardsim
