// Output buffers, double-buffer mode, the output configuration of each group
// and the output callbacks: the calls both output engines rely on.
#include "cardsim/output.h"

#include "cardsim/api.h"

namespace cardsim {

// Hands out the one OutputState of a card, made on the first call, so configuration, mode and
// buffer calls all work on the same object. The card holds it behind a type-erased pointer, and
// the cast is right only while nothing but an OutputState is ever stored in card.output.
OutputState& output_state(Card& card) {
    if (!card.output) card.output = std::make_shared<OutputState>();
    return *static_cast<OutputState*>(card.output.get());
}

// An id is simply an index into the buffer list. The pointer goes into the vector's storage, so
// look it up again after a buffer setup (which may reallocate) or a reset.
const OutputBuffer* output_buffer(Card& card, uint32_t id) {
    OutputState& s = output_state(card);
    return id < s.buffers.size() ? &s.buffers[id] : nullptr;
}

namespace {

// Common body of both callback entry points; they differ only in the side and the argument. The
// event range is checked before the mode, so a bad event is refused on removal too.
int16_t install(uint16_t card, uint16_t mode, uint16_t event, CallbackSide side, void* fn,
                void* arg) {
    return with_card(card, [&](Card& c) -> int16_t {
        if (event > PRL_AO_EVT_TRIGGER_AB) return PRL_ERR_INVALID_ARGUMENT;
        // Removal needs no function and ignores the side: either entry point clears both forms of
        // the event.
        if (mode == PRL_EVT_REMOVE) {
            c.remove_callback(CallbackSide::OutputEx, event);
            c.remove_callback(CallbackSide::OutputPlain, event);
            return PRL_NO_ERROR;
        }
        if (mode != PRL_EVT_INSTALL) return PRL_ERR_INVALID_ARGUMENT;
        if (!fn) return PRL_ERR_NULL_POINTER;
        // One function per event of the output side, in either form.
        c.install_callback(side, event, CallbackSlot{fn, arg});
        return PRL_NO_ERROR;
    });
}

}  // namespace
}  // namespace cardsim

using namespace cardsim;

extern "C" {

PRL_Status PRL_AO_Config(uint16_t card, uint16_t configWord, uint32_t triggerWord, uint32_t count1,
                         uint32_t count2, uint32_t count3, uint16_t autoReset) {
    return entry(
        "PRL_AO_Config",
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                // Both group bits set (4 + 8 = 12) must be refused here: group_index would make it
                // 3, past the three config entries.
                if ((configWord & ~PRL_AO_CFG_VALID_MASK) ||
                    (configWord & PRL_AO_GROUP_MASK) == PRL_AO_GROUP_MASK)
                    return PRL_ERR_INVALID_ARGUMENT;
                // Sources 1 and 3 lie within the source mask, so the check for stray bits alone
                // would let them through.
                if ((triggerWord & ~PRL_AO_TRG_VALID_MASK) ||
                    (triggerWord & PRL_AO_TRGSRC_MASK) == 1 ||
                    (triggerWord & PRL_AO_TRGSRC_MASK) == 3)
                    return PRL_ERR_INVALID_ARGUMENT;
                if ((triggerWord & PRL_AO_TRG_RETRIG) &&
                    (triggerWord & PRL_AO_TRGSRC_MASK) == PRL_AO_TRGSRC_SOFT)
                    return PRL_ERR_INVALID_ARGUMENT;
                if (autoReset > 1) return PRL_ERR_INVALID_ARGUMENT;
                uint16_t group = configWord & PRL_AO_GROUP_MASK;
                // Group B or AB needs a model with two groups. Malformed words were refused above,
                // so they give the same error on every model.
                if (group != PRL_AO_GROUP_A && c.model->ao_groups < 2) return PRL_ERR_WRONG_MODEL;
                OutputState& s = output_state(c);
                int g = group_index(group);
                // Group A's configuration also serves single-channel output, so either kind of run
                // blocks it.
                if (s.group_running[g] || (g == 0 && s.single_running)) return PRL_ERR_BUSY;
                // Replaces the whole entry; nothing of the group's earlier configuration survives.
                s.config[g] =
                    OutputConfig{configWord, triggerWord, count1, count2, count3, autoReset};
                return PRL_NO_ERROR;
            });
        },
        card, configWord, triggerWord, count1, count2, count3, autoReset);
}

PRL_Status PRL_AO_AsyncDblBufferMode(uint16_t card, uint16_t enable) {
    return entry(
        "PRL_AO_AsyncDblBufferMode",
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (enable > 1) return PRL_ERR_INVALID_ARGUMENT;
                OutputState& s = output_state(c);
                // The mode is one flag for the whole card, so a run on any group blocks the
                // change.
                if (s.any_running()) return PRL_ERR_BUSY;
                s.double_buffer = enable == 1;
                return PRL_NO_ERROR;
            });
        },
        card, enable);
}

PRL_Status PRL_AO_ContBufferSetup(uint16_t card, const void* buffer, uint32_t count,
                                  uint16_t* bufId) {
    return entry(
        "PRL_AO_ContBufferSetup",
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (!buffer || !bufId) return PRL_ERR_NULL_POINTER;
                if (count == 0) return PRL_ERR_INVALID_ARGUMENT;
                OutputState& s = output_state(c);
                if (s.buffers.size() >= PRL_MAX_BUFFERS) return PRL_ERR_RESOURCE;
                // Only the pointer and the count of 16-bit codes are kept, so the caller's memory
                // must outlive the registration. Ids follow the order of setup: the third buffer
                // gets id 2. Registering the same memory twice gives two ids.
                s.buffers.push_back({static_cast<const uint16_t*>(buffer), count});
                *bufId = static_cast<uint16_t>(s.buffers.size() - 1);
                return PRL_NO_ERROR;
            });
        },
        card, buffer, count, bufId);
}

PRL_Status PRL_AO_ContBufferReset(uint16_t card) {
    return entry(
        "PRL_AO_ContBufferReset",
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                OutputState& s = output_state(c);
                if (s.any_running()) return PRL_ERR_BUSY;
                // Every id handed out so far becomes invalid, and the next setup starts from 0
                // again. Group configurations and double-buffer mode stay as they are.
                s.buffers.clear();
                for (auto& f : s.fifo) f.clear();
                return PRL_NO_ERROR;
            });
        },
        card);
}

PRL_Status PRL_AO_EventCallBackEx(uint16_t card, uint16_t mode, uint16_t event,
                                  PRL_EventCallbackEx callback, void* arg) {
    return entry(
        "PRL_AO_EventCallBackEx",
        [&] {
            return install(card, mode, event, CallbackSide::OutputEx,
                           reinterpret_cast<void*>(callback), arg);
        },
        card, mode, event, callback, arg);
}

PRL_Status PRL_AO_EventCallBack(uint16_t card, uint16_t mode, uint16_t event,
                                PRL_EventCallback callback) {
    return entry(
        "PRL_AO_EventCallBack",
        [&] {
            // The plain form has no user argument, so null is stored; the side records which
            // signature the untyped pointer has.
            return install(card, mode, event, CallbackSide::OutputPlain,
                           reinterpret_cast<void*>(callback), nullptr);
        },
        card, mode, event, callback);
}

}  // extern "C"
