#include "cardsim/card.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "cardsim/sampler.h"
#include "prlio/prlio.h"

namespace cardsim {
namespace {

struct Registry {
    // Cards by handle; a released card stays, marked, so that its handle is
    // never given out again and stays invalid.
    std::vector<std::shared_ptr<Card>> cards;
};

Registry& registry() {
    static Registry* r = new Registry;  // kept to the end of the process
    return *r;
}

bool installed(const Config& cfg, uint16_t type, uint16_t number) {
    if (!cfg.cards_listed) return number <= 3;
    return std::any_of(cfg.cards.begin(), cfg.cards.end(), [&](const InstalledCard& c) {
        return c.model == type && c.number == number;
    });
}

void run_callback(const Card& card, const Card::Pending& p) {
    if (p.side == CallbackSide::OutputPlain) {
        reinterpret_cast<PRL_EventCallback>(p.slot.function)(p.event);
    } else {
        reinterpret_cast<PRL_EventCallbackEx>(p.slot.function)(p.event,
                                                             p.slot.arg);
    }
}

// Drives the card's engines and runs its callbacks until the card is
// released.
void service_loop(std::shared_ptr<Card> card) {
    std::unique_lock<std::mutex> lock(library_lock());
    while (!card->stopping) {
        card->advance_all(now_ticks());
        if (!card->pending.empty()) {
            Card::Pending p = card->pending.front();
            card->pending.pop_front();
            auto it = card->callbacks.find({p.side, p.event});
            if (it == card->callbacks.end() || it->second.function != p.slot.function) continue;
            card->in_callback = true;
            ++card->callbacks_begun;
            lock.unlock();
            run_callback(*card, p);
            lock.lock();
            card->in_callback = false;
            card->callback_done.notify_all();
            continue;
        }
        Ticks due = card->next_due_all();
        if (due == kNever) card->service_wake.wait(lock);
        else card->service_wake.wait_until(lock, real_time_of(due));
    }
}

}  // namespace

std::mutex& library_lock() {
    static std::mutex* m = new std::mutex;  // kept to the end of the process
    return *m;
}

void Card::advance_all(Ticks now) {
    for (auto& e : engines)
        if (e) e->advance(*this, now);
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
    pending.push_back({side, event, it->second});
    service_wake.notify_all();
}

void Card::quiesce(std::unique_lock<std::mutex>& lock) {
    if (std::this_thread::get_id() == service_id) return;
    // Waits for the callback under way to return, not for a moment with none
    // running: a backlog of events for other callbacks must not keep the
    // caller waiting (what was removed or stopped cannot start again).
    uint64_t begun = callbacks_begun;
    callback_done.wait(lock, [&] { return !in_callback || callbacks_begun != begun; });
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

Card* find_card(uint16_t handle) {
    Registry& r = registry();
    if (handle >= r.cards.size()) return nullptr;
    Card* c = r.cards[handle].get();
    return c->released ? nullptr : c;
}

int16_t register_card(uint16_t type, uint16_t number) {
    const Config& cfg = config();
    if (!cfg.error.empty()) return PRL_ERR_CONFIG;
    set_time_scale(cfg.time_scale);
    const Model* model = find_model(type);
    if (!model || !installed(cfg, type, number)) return PRL_ERR_NO_CARD;

    std::unique_lock<std::mutex> lock(library_lock());
    Registry& r = registry();
    for (auto& c : r.cards)
        if (!c->released && c->model->code == type && c->number == number) return PRL_ERR_CARD_IN_USE;
    if (r.cards.size() >= 0x7fff) return PRL_ERR_RESOURCE;  // handles used up

    auto card = std::make_shared<Card>();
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
    std::unique_lock<std::mutex> lock(library_lock());
    Card* card = find_card(handle);
    if (!card) return PRL_ERR_INVALID_CARD;
    card->advance_all(now_ticks());
    for (auto& e : card->engines)
        if (e) e->stop(*card);
    card->callbacks.clear();
    card->pending.clear();
    card->quiesce(lock);
    card->released = true;
    card->stopping = true;
    card->service_wake.notify_all();
    std::thread service = std::move(card->service);
    bool from_service = std::this_thread::get_id() == card->service_id;
    lock.unlock();
    // From inside one of its own callbacks the service thread cannot be
    // joined; it ends by itself when the callback returns.
    if (from_service) service.detach();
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
