#include "cardsim/clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace cardsim {
namespace {

const std::chrono::steady_clock::time_point g_epoch = std::chrono::steady_clock::now();
std::atomic<double> g_scale{1.0};

}  // namespace

// A scale the clock cannot run at (not a positive finite number) leaves 1;
// the configuration refuses such values before they get here.
void set_time_scale(double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    g_scale.store(std::min(scale, 1e6));
}
double time_scale() { return g_scale.load(); }

Ticks now_ticks() {
    std::chrono::duration<double> real = std::chrono::steady_clock::now() - g_epoch;
    double t = real.count() * time_scale() * kTicksPerSecond;
    return t < static_cast<double>(kFar) ? static_cast<Ticks>(t) : kFar;
}

std::chrono::steady_clock::time_point real_time_of(Ticks t) {
    // A moment more than a few days of real time away is given as an hour
    // from now: a wait until it ends then and looks again, and no time
    // conversion of the system overflows on the way.
    constexpr double kFarSeconds = 1e6;
    double seconds = ticks_to_seconds(t) / time_scale();
    auto now = std::chrono::steady_clock::now();
    double elapsed = std::chrono::duration<double>(now - g_epoch).count();
    if (t >= kFar || !(seconds < elapsed + kFarSeconds)) return now + std::chrono::hours(1);
    std::chrono::duration<double> real{seconds};
    return g_epoch + std::chrono::duration_cast<std::chrono::steady_clock::duration>(real);
}

void sleep_until(Ticks t) {
    if (t == kNever) return;
    std::this_thread::sleep_until(real_time_of(t));
}

Ticks nap_end(Ticks due) { return std::min(due, ticks_add(now_ticks(), ticks_in(kNapLimit))); }

}  // namespace cardsim
