// Analog output groups of the Plover pair (Kestrel, Lapwing): channel lists, the
// composition of group buffers, the on-board FIFOs and the group waveform
// output (cardsim/group.h), each call checked here and carried out by the
// group-output engine.
#include <algorithm>
#include <vector>

#include "cardsim/api.h"
#include "cardsim/group.h"
#include "cardsim/output.h"

using namespace cardsim;

namespace {

// The group argument on the card's model: PRL_ERR_WRONG_MODEL on a card
// outside the Plover pair (and for B and AB on a model with one group),
// PRL_ERR_INVALID_ARGUMENT for a value that is no group.
int16_t check_group(const Card& c, uint16_t group) {
    // The model comes first: a card outside the pair gives PRL_ERR_WRONG_MODEL whatever the group
    // value is.
    if (!plover(*c.model)) return PRL_ERR_WRONG_MODEL;
    if (group != PRL_AO_GROUP_A && group != PRL_AO_GROUP_B && group != PRL_AO_GROUP_AB)
        return PRL_ERR_INVALID_ARGUMENT;
    // Group A passes on either model of the pair; B and AB need a second group.
    if (group != PRL_AO_GROUP_A && c.model->ao_groups < 2) return PRL_ERR_WRONG_MODEL;
    return PRL_NO_ERROR;
}

// Expects a group that check_group has accepted, so the default case can only be AB. The fixed
// split is channels 0 to 3 for A and 4 to 7 for B.
bool on_group(uint16_t group, uint16_t channel) {
    switch (group) {
        case PRL_AO_GROUP_A: return channel < 4;
        case PRL_AO_GROUP_B: return channel >= 4 && channel < 8;
        default: return channel < 8;
    }
}

}  // namespace

extern "C" {

PRL_Status PRL_AO_Group_Setup(uint16_t card, uint16_t group, uint16_t numChannels,
                              const uint16_t* channels) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                // check_group gives PRL_NO_ERROR, which is zero, for a good group, so any other
                // value is returned as the error. The other group calls begin the same way.
                if (int16_t bad = check_group(c, group)) return bad;
                if (!channels) return PRL_ERR_NULL_POINTER;
                const uint16_t most = group == PRL_AO_GROUP_AB ? 8 : 4;
                // Checked before the copy below, which reads numChannels entries from the caller's
                // array.
                if (numChannels == 0 || numChannels > most) return PRL_ERR_INVALID_ARGUMENT;
                std::vector<uint16_t> list(channels, channels + numChannels);
                // Both tests are needed: a channel may fit the group's numbering and still not
                // exist on this model, or exist and belong to the other group.
                for (uint16_t ch : list)
                    if (ch >= c.model->ao_channels || !on_group(group, ch))
                        return PRL_ERR_INVALID_CHANNEL;
                // Sorted as a copy, because the engine is given the list in the caller's order.
                // Sorting puts duplicates side by side: {2, 0, 2} becomes {0, 2, 2} and is
                // refused.
                std::vector<uint16_t> sorted = list;
                std::sort(sorted.begin(), sorted.end());
                if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
                    return PRL_ERR_INVALID_ARGUMENT;
                return group_output(c).setup(group, list);
            });
        },
        card, group, numChannels, channels);
}

PRL_Status PRL_AO_ContBufferComposeAll(uint16_t card, uint16_t group, uint32_t countPerChannel,
                                       uint16_t* buffer, const uint16_t* const* patterns,
                                       uint16_t layout) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (int16_t bad = check_group(c, group)) return bad;
                if (!buffer || !patterns) return PRL_ERR_NULL_POINTER;
                if (layout > PRL_AO_COMPOSE_FIFO || countPerChannel == 0)
                    return PRL_ERR_INVALID_ARGUMENT;
                const std::vector<uint16_t>& list = group_output(c).channels(group);
                // The channel list decides how the buffer is laid out, so PRL_AO_Group_Setup has
                // to come before this call.
                if (list.empty()) return PRL_ERR_NOT_READY;
                const size_t n = list.size();
                // Pattern k belongs to the k-th channel of the group's list, not to channel number
                // k. All are checked before the buffer is touched.
                for (size_t k = 0; k < n; ++k)
                    if (!patterns[k]) return PRL_ERR_NULL_POINTER;
                // Interleaves the patterns, one sample per channel for each update. With two
                // channels and countPerChannel 3, the buffer gets p0[0], p1[0], p0[1], p1[1],
                // p0[2], p1[2]. The caller must provide room for n * countPerChannel samples, as
                // the size cannot be checked here.
                for (uint32_t u = 0; u < countPerChannel; ++u)
                    for (size_t k = 0; k < n; ++k) buffer[u * n + k] = patterns[k][u];
                return PRL_NO_ERROR;
            });
        },
        card, group, countPerChannel, OutBuffer{buffer}, patterns, layout);
}

PRL_Status PRL_AO_Group_FIFOLoad(uint16_t card, uint16_t group, uint32_t bufId, uint32_t count) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (int16_t bad = check_group(c, group)) return bad;
                // Only an empty load is refused here; the buffer id and the size of the count are
                // left to the engine, whose status is returned.
                if (count == 0) return PRL_ERR_INVALID_ARGUMENT;
                return group_output(c).load_fifo(c, group, bufId, count);
            });
        },
        card, group, bufId, count);
}

PRL_Status PRL_AO_Group_WFM_Start(uint16_t card, uint16_t group, uint32_t bufId, uint32_t bufId2,
                                  uint32_t updateCount, uint32_t iterations,
                                  uint32_t updateInterval, uint16_t start) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (int16_t bad = check_group(c, group)) return bad;
                // An interval of 0 would put no time between updates. The buffer ids, update count
                // and iterations are passed on as given, and the engine's status is the answer.
                if (start != PRL_AO_GROUP_START || updateInterval == 0)
                    return PRL_ERR_INVALID_ARGUMENT;
                // Filled by name, since five neighbouring uint32_t arguments would be easy to mix
                // up in a plain call.
                GroupStartArgs args;
                args.group = group;
                args.buffer = bufId;
                args.buffer2 = bufId2;
                args.updates = updateCount;
                args.iterations = iterations;
                args.interval = updateInterval;
                return group_output(c).start(c, args, now_ticks());
            });
        },
        card, group, bufId, bufId2, updateCount, iterations, updateInterval, start);
}

PRL_Status PRL_AO_Group_WFM_AsyncCheck(uint16_t card, uint16_t group, uint8_t* finished,
                                       uint32_t* count) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (int16_t bad = check_group(c, group)) return bad;
                if (!finished || !count) return PRL_ERR_NULL_POINTER;
                // Both are filled in by check: idle says there is nothing new to report, and due
                // is the moment handed to the nap.
                bool idle = false;
                Ticks due = kNever;
                int16_t status = group_output(c).check(group, finished, count, &due, &idle);
                // Nothing new yet: wait a little, outside the lock, so that a
                // program polling back to back costs little processor time.
                if (idle) {
                    // Called before the nap, because finished, count and status were taken at the
                    // look and time moves on while the call naps.
                    answer_as_of_look();
                    c.poll_nap(due);
                }
                // Still the status of the look: a change during the nap shows up in the next call.
                return status;
            });
        },
        card, group, finished, count);
}

PRL_Status PRL_AO_Group_WFM_AsyncClear(uint16_t card, uint16_t group, uint32_t* count,
                                       uint16_t stopMode) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (int16_t bad = check_group(c, group)) return bad;
                if (!count) return PRL_ERR_NULL_POINTER;
                // One comparison suffices for the unsigned mode, with PRL_AO_STOP_END_OF_PASS as
                // the highest value accepted.
                if (stopMode > PRL_AO_STOP_END_OF_PASS) return PRL_ERR_INVALID_ARGUMENT;
                return group_output(c).clear(c, group, count, stopMode);
            });
        },
        card, group, count, stopMode);
}

}  // extern "C"
