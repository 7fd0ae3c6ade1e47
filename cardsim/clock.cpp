/*
 * Keeps simulated time on one of two clocks and works out how long polling calls and service
 * threads rest. Callers reach the clock in use through card_clock, which picks it from the
 * configuration at first use and publishes it in an atomic pointer; choose_clock can swap it
 * later. Both clocks live to the end of the process, so a reference to either stays good across a
 * swap.
 */
#include "cardsim/clock.h"

#include "cardsim/config.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace cardsim {

Ticks CardClock::nap_end(Ticks due) const {
    return std::min(due, ticks_add(now(), ticks_in(kNapLimit)));
}

// With time scale 1 the slice is 320000 ticks. An event 340000 ticks ahead lies within the wake
// room (360000) and becomes the step; one at 500000 gives a step at 250000; one at 700000 leaves
// it at 320000.
Ticks CardClock::service_step(Ticks now, Ticks poll_step, Ticks stream_start, Ticks event) const {
    Ticks slice = std::max<Ticks>(1, ticks_in(kSlice));
    Ticks next = ticks_add(now, slice);
    if (poll_step > now && poll_step <= ticks_add(now, ticks_in(kPollReach))) {
        // Half a nap is 9 ms. A poll_step of kNever does not get here, since ticks_add gives at
        // most kFar.
        next = ticks_add(poll_step, std::max<Ticks>(1, ticks_in(kNapLimit / 2)));
    } else if (event > next && event != kNever) {
        if (event <= ticks_add(next, ticks_in(kWakeRoom))) next = event;
        else if (event <= ticks_add(now, 2 * slice)) next = now + (event - now) / 2;
    }
    return std::max(next, stream_start);
}

void RealClock::set_scale(double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    scale_.store(std::min(scale, 1e6));
}

Ticks RealClock::raw_now() const {
    std::chrono::duration<double> real = std::chrono::steady_clock::now() - epoch_;
    double t = real.count() * scale() * kTicksPerSecond;
    // The comparison comes before the cast, because converting a double beyond the range of Ticks
    // is undefined.
    return t < static_cast<double>(kFar) ? static_cast<Ticks>(t) : kFar;
}

Ticks RealClock::now() const { return ticks_add(raw_now(), offset_.load()); }

void RealClock::hold_at_least(Ticks t) {
    Ticks ahead = t - raw_now();
    Ticks had = offset_.load();
    // A failed exchange reloads `had`, so the offset only grows: with raw time 1000 and t 5000 it
    // becomes 4000, unless another thread has put it further ahead.
    while (ahead > had && !offset_.compare_exchange_weak(had, ahead)) {}
}

Ticks RealClock::ticks_in(std::chrono::duration<double> real) const {
    return seconds_to_ticks(real.count() * scale());
}

std::chrono::steady_clock::time_point RealClock::real_time_of(Ticks t) const {
    // A moment more than a few days of real time away is given as an hour
    // from now: a wait until it ends then and looks again, and no time
    // conversion of the system overflows on the way.
    constexpr double kFarSeconds = 1e6;
    double seconds = ticks_to_seconds(t) / scale();
    auto now = std::chrono::steady_clock::now();
    double elapsed = std::chrono::duration<double>(now - epoch_).count();
    if (t >= kFar || !(seconds < elapsed + kFarSeconds)) return now + std::chrono::hours(1);
    std::chrono::duration<double> real{seconds};
    return epoch_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(real);
}

void RealClock::wait_until(CondVar& cond, Mutex& mutex, Ticks at) {
    cond.wait_until(mutex, real_time_of(at));
}

void RealClock::sleep_until(Ticks t) {
    if (t == kNever) return;
    std::this_thread::sleep_until(real_time_of(t));
}

RealClock& real_clock() {
    static RealClock* c = new RealClock;  // kept to the end of the process
    return *c;
}

void VirtualClock::wait_until(CondVar& cond, Mutex& mutex, Ticks) {
    cond.wait_until(mutex, std::chrono::steady_clock::now() + kRecheck);
}

void VirtualClock::move_to(Ticks at) {
    Ticks now = now_.load();
    while (at > now && !now_.compare_exchange_weak(now, at)) {}
}

VirtualClock& virtual_clock() {
    static VirtualClock* c = new VirtualClock;  // kept to the end of the process
    return *c;
}

namespace {
std::atomic<CardClock*> g_clock{nullptr};
}

CardClock& card_clock() {
    if (CardClock* c = g_clock.load(std::memory_order_acquire)) return *c;
    CardClock* chosen = config().clock == ClockKind::Virtual
                            ? static_cast<CardClock*>(&virtual_clock())
                            : static_cast<CardClock*>(&real_clock());
    CardClock* none = nullptr;
    // Two threads may get here at first use; the one that loses the exchange returns the winner's
    // clock.
    if (!g_clock.compare_exchange_strong(none, chosen)) return *none;
    return *chosen;
}

void choose_clock(bool virtual_clock_wanted) {
    CardClock& had = card_clock();
    CardClock* want = virtual_clock_wanted ? static_cast<CardClock*>(&virtual_clock())
                                           : static_cast<CardClock*>(&real_clock());
    if (want == &had) return;
    Ticks now = had.now();
    // The wanted clock is brought up to the old time before the store below publishes it, so that
    // card_clock does not hand it out while it still shows an earlier time.
    if (virtual_clock_wanted) virtual_clock().move_to(now);
    else real_clock().hold_at_least(now);
    g_clock.store(want, std::memory_order_release);
}

namespace {
// Made as the library is loaded, so that simulated time counts from then.
[[maybe_unused]] const RealClock& g_loaded = real_clock();
}  // namespace

}  // namespace cardsim
