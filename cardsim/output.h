// What the waveform-output engine and the group-output engine share on a
// card: the registered output buffers, double-buffer mode, and the output
// configuration of each group (group A also serves single-channel output).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cardsim/card.h"

namespace cardsim {

struct OutputBuffer {
    const uint16_t* codes;
    uint32_t count;
};

// The last PRL_AO_Config of one group.
struct OutputConfig {
    uint16_t config_word = 0;
    uint32_t trigger_word = 0;
    uint32_t count1 = 0;  // re-trigger count, 0 for no limit
    uint32_t count2 = 0;  // delay count
    uint32_t count3 = 0;
    uint16_t auto_reset = 0;
};

// Index of a group in OutputState::config: A (0), B (4), AB (8).
inline int group_index(uint16_t group) { return group / 4; }

struct OutputState {
    std::vector<OutputBuffer> buffers;
    bool double_buffer = false;
    std::array<OutputConfig, 3> config{};
    // Set by the engines while an output of the card runs, so that the
    // configuration, mode and reset calls can refuse with PRL_ERR_BUSY.
    bool single_running = false;
    std::array<bool, 3> group_running{};
    // The on-board output FIFOs of group sides A and B (Plover pair), filled
    // by PRL_AO_Group_FIFOLoad and emptied by the buffer reset.
    std::array<std::vector<uint16_t>, 2> fifo;

    bool any_running() const {
        return single_running || group_running[0] || group_running[1] || group_running[2];
    }
};

// The card's output state (kept on the card for its lifetime).
OutputState& output_state(Card& card);

// The registered buffer of an id, or null.
const OutputBuffer* output_buffer(Card& card, uint32_t id);

}  // namespace cardsim
