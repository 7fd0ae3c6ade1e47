#include "cardsim/faults.h"

#include <atomic>
#include <map>
#include <tuple>
#include <vector>

#include "cardsim/config.h"
#include "cardsim/sync.h"

namespace cardsim {
namespace {

struct FaultState {
    Mutex lock;
    std::vector<FaultRule> rules GUARDED_BY(lock);
    // Calls counted per rule and card: (rule, card-type code, card number).
    std::map<std::tuple<size_t, uint16_t, int>, int64_t> seen GUARDED_BY(lock);
    std::atomic<bool> any{false};  // any rule at all: a call without one takes no lock

    void set(const std::vector<FaultRule>& from) REQUIRES(lock) {
        rules = from;
        seen.clear();
        any = !rules.empty();
    }
};

FaultState& state() {
    static FaultState* s = [] {
        auto* fresh = new FaultState;  // kept to the end of the process
        MutexLock hold(fresh->lock);
        fresh->set(config().faults);
        return fresh;
    }();
    return *s;
}

}  // namespace

bool faults_configured() { return state().any.load(std::memory_order_acquire); }

std::optional<int> take_fault(const char* name, const CallCard& card) {
    FaultState& s = state();
    if (!s.any.load(std::memory_order_acquire)) return std::nullopt;
    MutexLock hold(s.lock);
    std::optional<int> result;
    for (size_t i = 0; i < s.rules.size(); ++i) {
        const FaultRule& f = s.rules[i];
        if (f.call != name || !fault_applies(f, card.model, card.number)) continue;
        int64_t n = s.seen[{i, card.model, card.number}]++;
        bool failing = n >= f.skip && (f.count == 0 || n < f.skip + f.count);
        if (failing && !result) result = f.status;
    }
    return result;
}

void arm_fault(const FaultRule& rule) {
    FaultState& s = state();
    MutexLock hold(s.lock);
    s.rules.push_back(rule);
    s.any = true;
}

void clear_faults() {
    FaultState& s = state();
    MutexLock hold(s.lock);
    s.set({});
}

void reset_faults(const Config& cfg) {
    FaultState& s = state();
    MutexLock hold(s.lock);
    s.set(cfg.faults);
}

}  // namespace cardsim
