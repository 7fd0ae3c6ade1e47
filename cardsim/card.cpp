#include "cardsim/card.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <system_error>

#include "cardsim/config.h"
#include "cardsim/convert.h"
#include "cardsim/recording.h"
#include "cardsim/sampler.h"
#include "cardsim/trace.h"
#include "prlio/prlio.h"

namespace cardsim {
namespace {

struct Registry {
    std::mutex lock;
    // Cards by handle; a released card stays, marked, so that its handle is
    // never given out again and stays invalid.
    std::vector<std::shared_ptr<Card>> cards;
};

Registry& registry() {
    static Registry* r = new Registry;  // kept to the end of the process
    return *r;
}

// The waits of callbacks for callbacks of other cards (Card::waiting_for).
std::mutex& wait_graph_lock() {
    static std::mutex* m = new std::mutex;  // kept to the end of the process
    return *m;
}

// The card whose callback the calling thread runs, or null.
thread_local Card* t_callback_card = nullptr;

bool installed(const Config& cfg, uint16_t type, uint16_t number) {
    if (!cfg.cards_listed) return number <= 3;
    return std::any_of(cfg.cards.begin(), cfg.cards.end(), [&](const InstalledCard& c) {
        return c.model == type && c.number == number;
    });
}

void run_callback(const Card::Pending& p) {
    if (p.side == CallbackSide::OutputPlain) {
        reinterpret_cast<PRL_EventCallback>(p.slot.function)(p.event);
    } else {
        reinterpret_cast<PRL_EventCallbackEx>(p.slot.function)(p.event, p.slot.arg);
    }
}

const char* side_name(CallbackSide side) { return side == CallbackSide::InputEx ? "AI" : "AO"; }

// Drives the card's engines and runs its callbacks until the card is
// released.
void service_loop(std::shared_ptr<Card> card) {
    std::unique_lock<std::mutex> lock(card->mutex);
    while (!card->stopping) {
        Ticks now = now_ticks();
        card->advance_all(now);
        if (!card->pending.empty()) {
            Card::Pending p = card->pending.front();
            card->pending.pop_front();
            auto it = card->callbacks.find({p.side, p.event});
            if (it == card->callbacks.end() || it->second.function != p.slot.function) continue;
            if (p.merged > 0 && tracing()) {
                char text[120];
                snprintf(text, sizeof text, "%s event %d delivered once for %llu more raised",
                         side_name(p.side), p.event, static_cast<unsigned long long>(p.merged));
                trace_note(text);
            }
            card->in_callback = true;
            ++card->callbacks_begun;
            lock.unlock();
            t_callback_card = card.get();
            run_callback(p);
            t_callback_card = nullptr;
            lock.lock();
            card->in_callback = false;
            card->callback_done.notify_all();
            continue;
        }
        Ticks due = kNever;
        for (auto& e : card->engines)
            if (e) due = std::min(due, e->service_due(*card, now));
        if (due == kNever) card->service_wake.wait(lock);
        else card->service_wake.wait_until(lock, real_time_of(due));
    }
}

}  // namespace

void Card::advance_all(Ticks now) {
    // The outputs first: an input wired to an output then samples levels
    // that are already known up to `now`.
    static constexpr EngineKind order[] = {EngineKind::Waveform, EngineKind::Group,
                                           EngineKind::Counter, EngineKind::Acquisition};
    for (EngineKind k : order)
        if (auto& e = engines[static_cast<size_t>(k)]) e->advance(*this, now);
}

void Card::drive_output(int channel, uint16_t code, Ticks at) {
    record_output(*this, channel, code, at);
    double earlier = ao_volts[channel];
    double volts = output_volts(code, ao_bipolar[channel], ao_ref[channel]);
    ao_volts[channel] = volts;
    if (!config().wiring.ao_to_ai) return;
    if (ao_history.size() < ao_volts.size()) ao_history.resize(ao_volts.size());
    OutputHistory& h = ao_history[channel];
    if (h.changes.empty()) h.before = earlier;
    // A change at a moment before the last one known (a write that raced a
    // played update) starts the history again from that moment on.
    while (!h.changes.empty() && h.changes.back().first > at) h.changes.pop_back();
    h.changes.emplace_back(at, volts);
    while (h.changes.size() > kOutputHistory) {
        h.before = h.changes.front().second;
        h.changes.pop_front();
    }
}

double Card::output_level_at(int channel, Ticks at) const {
    if (static_cast<size_t>(channel) >= ao_history.size()) return ao_volts[channel];
    const OutputHistory& h = ao_history[channel];
    // The last change at or before `at`.
    auto after =
        std::upper_bound(h.changes.begin(), h.changes.end(), at,
                         [](Ticks t, const std::pair<Ticks, double>& c) { return t < c.first; });
    if (after == h.changes.begin()) return h.before;
    return std::prev(after)->second;
}

void Card::poll_nap(std::unique_lock<std::mutex>& lock, Ticks due) {
    Ticks end = nap_end(due);
    // The slot holds the promise of a caller that still naps, or kNever:
    // each caller takes back only its own, and a promise replaced by an
    // earlier one is simply not counted on.
    if (end < poll_step_at) poll_step_at = end;
    lock.unlock();
    sleep_until(end);
    lock.lock();
    if (poll_step_at == end) poll_step_at = kNever;
    if (!released) advance_all(now_ticks());
}

Ticks Card::next_due_all() const {
    Ticks due = kNever;
    for (auto& e : engines)
        if (e) due = std::min(due, e->next_due(*this));
    return due;
}

void Card::raise(CallbackSide side, int event) {
    auto it = callbacks.find({side, event});
    if (it == callbacks.end()) return;
    for (Pending& p : pending) {
        if (p.side == side && p.event == event && p.slot.function == it->second.function) {
            ++p.merged;
            ++events_merged;
            return;
        }
    }
    pending.push_back({side, event, it->second, 0});
    service_wake.notify_all();
}

bool Card::quiesce(std::unique_lock<std::mutex>& lock) {
    if (std::this_thread::get_id() == service_id) return !in_callback;
    if (!in_callback) return true;
    Card* me = t_callback_card;
    if (me) {
        // A callback of another card waits for this card's callback: not when
        // that callback waits (through any chain of callbacks) for this one.
        std::lock_guard<std::mutex> graph(wait_graph_lock());
        for (Card* c = this; c; c = c->waiting_for)
            if (c == me) return false;
        me->waiting_for = this;
    }
    // Waits for the callback under way to return, not for a moment with none
    // running: a backlog of events for other callbacks must not keep the
    // caller waiting (what was removed or stopped cannot start again).
    uint64_t begun = callbacks_begun;
    callback_done.wait(lock, [&] { return !in_callback || callbacks_begun != begun; });
    if (me) {
        std::lock_guard<std::mutex> graph(wait_graph_lock());
        me->waiting_for = nullptr;
    }
    return true;
}

void Card::remove_callback(std::unique_lock<std::mutex>& lock, CallbackSide side, int event) {
    callbacks.erase({side, event});
    quiesce(lock);
}

void Card::remove_callbacks(std::unique_lock<std::mutex>& lock, CallbackSide side) {
    for (auto it = callbacks.begin(); it != callbacks.end();) {
        if (it->first.first == side) it = callbacks.erase(it);
        else ++it;
    }
    quiesce(lock);
}

void Card::wake_service() { service_wake.notify_all(); }

void Card::wait_until(std::unique_lock<std::mutex>& lock, Ticks at) {
    if (released) return;
    changed.wait_until(lock, real_time_of(at));
}

std::shared_ptr<Card> find_card(uint16_t handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (handle >= r.cards.size()) return nullptr;
    const std::shared_ptr<Card>& c = r.cards[handle];
    return c->released ? nullptr : c;
}

int16_t register_card(uint16_t type, uint16_t number) {
    const Config& cfg = config();
    if (!cfg.error.empty()) return PRL_ERR_CONFIG;
    set_time_scale(cfg.time_scale);
    const Model* model = find_model(type);
    if (!model || !installed(cfg, type, number)) return PRL_ERR_NO_CARD;

    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    for (auto& c : r.cards)
        if (!c->released && c->model->code == type && c->number == number)
            return PRL_ERR_CARD_IN_USE;
    if (r.cards.size() >= 0x7fff) return PRL_ERR_RESOURCE;  // handles used up

    std::shared_ptr<Card> card;
    try {
        card = std::make_shared<Card>();
        card->handle = static_cast<uint16_t>(r.cards.size());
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
        return PRL_ERR_RESOURCE;
    }
    // The service thread starts under the card's lock, so that it sees the
    // card complete.
    std::unique_lock<std::mutex> card_lock(card->mutex);
    try {
        card->service = std::thread(service_loop, card);
    } catch (const std::system_error&) {
        r.cards.pop_back();  // no thread to drive it: the card stays free
        return PRL_ERR_RESOURCE;
    }
    card->service_id = card->service.get_id();
    return static_cast<int16_t>(card->handle);
}

int16_t release_card(uint16_t handle) {
    std::shared_ptr<Card> card = find_card(handle);
    if (!card) return PRL_ERR_INVALID_CARD;
    std::unique_lock<std::mutex> lock(card->mutex);
    // Of releases that meet, the first to take the lock releases the card.
    if (card->released) return PRL_ERR_INVALID_CARD;
    card->released = true;
    card->advance_all(now_ticks());
    for (auto& e : card->engines)
        if (e) e->stop(*card);
    card->callbacks.clear();
    card->pending.clear();
    // Calls of other threads waiting on the card (a synchronous run, a clear
    // at the end of a pass, a calibration) wake and see it released.
    card->changed.notify_all();
    bool quiet = card->quiesce(lock);
    card->stopping = true;
    card->service_wake.notify_all();
    std::thread service = std::move(card->service);
    lock.unlock();
    // The service thread cannot be joined from inside one of its callbacks,
    // nor while its callback waits for the caller's: it ends by itself when
    // the callback returns.
    if (!service.joinable()) return PRL_NO_ERROR;
    if (!quiet || std::this_thread::get_id() == card->service_id) service.detach();
    else service.join();
    return PRL_NO_ERROR;
}

double input_volts(const Card& card, int channel, Ticks at) {
    return InputSampler(card, channel).volts_at(at);
}

int16_t input_code_at(const Card& card, int channel, Ticks at) {
    return InputSampler(card, channel).code_at(at);
}

}  // namespace cardsim
