#include "cardsim/output_history.h"

#include <algorithm>

namespace cardsim {

void OutputHistory::record_otherwise(size_t channel, Ticks at, double earlier, double volts) {
    if (channel >= outputs_.size()) outputs_.resize(channel + 1);
    Output& o = outputs_[channel];
    if (o.begin == o.end) o.before = earlier;
    while (o.end > o.begin && o.change(o.end - 1).at > at) --o.end;
    if (o.end - o.begin == o.ring.size()) {
        if (o.ring.size() < kMostChanges) o.grow();
        else o.before = o.change(o.begin++).volts;  // the oldest goes
    }
    o.put(at, volts);
}

void OutputHistory::Output::grow() {
    std::vector<Change> larger(ring.empty() ? 16 : 2 * ring.size());
    for (uint64_t pos = begin; pos < end; ++pos) larger[pos & (larger.size() - 1)] = change(pos);
    ring = std::move(larger);
}

uint64_t OutputHistory::Output::after(Ticks at, uint64_t hint) const {
    uint64_t p = std::clamp(hint, begin, end);
    uint64_t lo = begin, hi = p - 1;  // the answer lies in [lo, hi]
    if (p == begin || change(p - 1).at <= at) {
        // Forward from the hint (every change before it is at or before
        // `at`): a few steps, then in strides that double.
        lo = p;
        for (int i = 0; i < 4 && lo < end; ++i, ++lo)
            if (change(lo).at > at) return lo;
        for (uint64_t stride = 4;; stride *= 2) {
            hi = std::min(end, lo + stride);
            if (hi == end || change(hi).at > at) break;
            lo = hi + 1;
        }
    }
    // The first change after `at` in [lo, hi], by halves.
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (change(mid).at > at) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

double OutputHistory::level_at(size_t channel, Ticks at, double now, Cursor& cursor) const {
    if (channel >= outputs_.size()) return now;
    const Output& o = outputs_[channel];
    cursor.next = o.after(at, cursor.next);
    return o.level_before(cursor.next);
}

}  // namespace cardsim
