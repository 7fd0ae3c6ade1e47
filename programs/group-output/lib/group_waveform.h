// The straight-through design of the group waveform programs that play a
// fixed number of iterations and wait for the card to report the end: model
// prompt, registration, channel range, group setup, the program's own table
// filling, buffer and FIFO steps, then the start, the completion loop, the
// clear, the buffer reset and the timing report.  Each program gives its row:
// texts, channel layout per model, its own steps and how its run ends.
#pragma once

#include <cstdint>

// The group of one model: group number and channel list (entries beyond
// `count` are not part of the group).
struct GroupLayout {
    uint16_t group;
    uint16_t count;
    uint16_t channels[8];
};

// What the program's own steps hand to the start call.
struct StartPlan {
    uint32_t buffer;      // buffer id, or PRL_AO_FIFO_BUFFER when the data sit in the FIFO
    uint32_t updates;     // update count per channel (0 from the FIFO)
    uint32_t fifo_codes;  // codes loaded into the FIFO, all channels together (0 by DMA)
};

// The order of the last steps after the clear.
enum class RunEnd {
    StampResetElapsed,  // time stamp, reset, " The time for DMA operation is: %ld usec"
    ResetStampEndTime,  // reset, time stamp, " End time for DMA operation is: ..."
    StampEndTimeReset,  // time stamp, " End time ...", reset
    StampResetEndTime,  // time stamp, reset, " End time ..."
};

struct GroupWaveform {
    bool console_start;            // unbuffered output and screen clear first
    void (*banner)();              // prints the program's banner
    const char* register_failure;  // printf format of a failed registration
    uint16_t range_channel;        // channel of PRL_AO_CH_Config, or PRL_ALL_CHANNELS
    const char* range_failure;     // its failure format, or null: not looked at
    const char* setup_failure;     // PRL_AO_Group_Setup's, or null: not looked at
    GroupLayout kestrel;
    GroupLayout lapwing;
    // The program's own steps after the group setup, in its order.  On a
    // failed call it prints the message and resets the buffers where the
    // program does, then returns false; the design releases the card.
    bool (*prepare)(uint16_t card, bool lapwing, const GroupLayout& layout, StartPlan* plan);
    bool print_start_time;  // " Start time for DMA operation is: ..." before the start
    bool end_line;          // the line "end" after the completion loop
    RunEnd end;
};

// Runs the program; the result is main's return value.
int run_group_waveform(const GroupWaveform& row);
