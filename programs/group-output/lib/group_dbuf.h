// The double-buffered group output design of the Plover pair: two channels
// of one group play from two buffers in turn without end; each time the card
// has played a buffer it raises PRL_AO_EVT_DBHALF, and the callback copies the next
// waveform into that buffer (triangle, triangle, sine, sine, ...) and shows
// the running count.  PRL_AO_EVT_END and PRL_AO_EVT_END_B write finish lines.  A key ends the
// output.  Each program gives its row: model, channels, group and the form of
// its callbacks.
#pragma once

#include <cstdint>

// Plain: signal-handler-shaped callbacks for events 0, 1 and 2, installed
// with PRL_AO_EventCallBack before the buffers are set up.  Extended:
// callbacks with the event and a parameter record for events 0 and 1,
// installed with PRL_AO_EventCallBackEx after the buffers are set up.
enum class CallbackForm { Plain, Extended };

struct GroupDbuf {
    uint16_t card_type;            // the fixed model's card-type code
    const char* register_failure;  // printf format of a failed registration
    uint16_t second_channel;       // the group's second channel (the first is 0)
    uint16_t group;                // group number of the two channels
    CallbackForm form;
};

// Runs the program; the result is main's return value.
int run_group_dbuf(const GroupDbuf& row);
