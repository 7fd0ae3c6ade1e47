/*
 * Decides whether a named call must fail now, from the configured rules and a locked count of
 * calls kept for each rule.
 */
#include "cardsim/faults.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "cardsim/config.h"

namespace cardsim {
namespace {

struct FaultState {
    std::mutex lock;
    std::vector<int64_t> seen;  // calls counted per rule
};

FaultState& state() {
    static FaultState* s = new FaultState;  // kept to the end of the process
    return *s;
}

}  // namespace

std::optional<int> take_fault(const char* name) {
    const Config& cfg = config();
    if (cfg.faults.empty()) return std::nullopt;
    FaultState& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.seen.resize(cfg.faults.size());
    std::optional<int> result;
    for (size_t i = 0; i < cfg.faults.size(); ++i) {
        const FaultRule& f = cfg.faults[i];
        if (f.call != name) continue;
        // Counting starts at 0: with skip 2 and count 3, calls 2, 3 and 4 fail. The loop runs on
        // after a match so that later rules count this call too.
        int64_t n = s.seen[i]++;
        bool failing = n >= f.skip && (f.count == 0 || n < f.skip + f.count);
        if (failing && !result) result = f.status;
    }
    return result;
}

}  // namespace cardsim
