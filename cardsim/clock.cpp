#include "cardsim/clock.h"

#include <atomic>
#include <thread>

namespace cardsim {
namespace {

const std::chrono::steady_clock::time_point g_epoch = std::chrono::steady_clock::now();
std::atomic<double> g_scale{1.0};

// The longest nap of a polling call, in real time.  A nap ends at the next
// thing due in any case; the limit only bounds how long a poll may hold its
// caller when nothing is scheduled.  Every wake-up costs a program tens of
// microseconds of processor time, so the limit keeps them to a few hundred a
// second.
constexpr std::chrono::microseconds kNapLimit{2000};

}  // namespace

void set_time_scale(double scale) { g_scale.store(scale > 0 ? scale : 1.0); }
double time_scale() { return g_scale.load(); }

Ticks now_ticks() {
    std::chrono::duration<double> real = std::chrono::steady_clock::now() - g_epoch;
    return static_cast<Ticks>(real.count() * time_scale() * kTicksPerSecond);
}

std::chrono::steady_clock::time_point real_time_of(Ticks t) {
    if (t == kNever) return std::chrono::steady_clock::time_point::max();
    std::chrono::duration<double> real{ticks_to_seconds(t) / time_scale()};
    return g_epoch + std::chrono::duration_cast<std::chrono::steady_clock::duration>(real);
}

void sleep_until(Ticks t) {
    if (t == kNever) return;
    std::this_thread::sleep_until(real_time_of(t));
}

void nap(Ticks due) {
    auto limit = std::chrono::steady_clock::now() + kNapLimit;
    auto at = real_time_of(due);
    std::this_thread::sleep_until(at < limit ? at : limit);
}

}  // namespace cardsim
