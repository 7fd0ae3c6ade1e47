// The threaded double-buffer design of the Fulmar and Gannet programs that
// acquire input channel 0 without end in about-, post- or delay-trigger mode
// and append every completed half, as volts, to a text data file.
//
// main registers the card, configures it, starts the run and the worker
// ProcessThread, then waits for a key.  The worker polls for ready halves and
// writes them; the key sets the stop request clear_op, upon which the worker
// clears the run, finishes the file and ends.  In about mode the card ends the
// run by itself once the post-trigger samples are in.
//
// Each program gives its row of differences: model, texts, trigger words and
// what its about or post/delay mode does after the clear.
#pragma once

#include <cstdint>

// Where the PRL_AIO_Config call of the analog trigger stands, if there is one.
enum class AnalogLevelStep {
    None,          // no PRL_AIO_Config call
    AfterChecked,  // after PRL_AI_Config, its status checked
    BeforeIgnored  // before PRL_AI_Config, its status not looked at
};

struct ThreadedDbuf {
    uint16_t card_type;       // fixed card-type code
    const char* title;        // screen title; the file title has a leading blank
    int file_title_newlines;  // line ends after the file title (2 or 3)

    // Banner: printf format with [channel,] card number, rate, file name and
    // the half size (%ld).  `banner_names_channel` says whether `channel`
    // comes first.
    const char* banner;
    bool banner_names_channel;
    int banner_rate;

    // The program's run parameters and buffers.
    const int* samp_intrv;  // scan and sample interval, timebase ticks
    const char* file_name;  // text data file, in the working directory
    int16_t* ai_buf;        // first half
    int16_t* ai_buf2;       // second half

    // Trigger configuration: PRL_AI_Config(card, 0, trigger_word, count_word,
    // 0, 0, 1), and the analog trigger level call where the model has one.
    uint32_t trigger_word;
    uint32_t count_word;
    AnalogLevelStep level_step;
    uint16_t level_high;  // high level word of the analog trigger's PRL_AIO_Config

    // Thread creation failure: the message (a line end follows) and whether
    // the card is released before it is printed.
    const char* thread_message;
    bool release_before_thread_message;

    // About mode: the last partial half is written and counted, a failed
    // clear is reported and the worker goes on, and " Press any key to exit "
    // follows when the run stopped by itself.  Post and delay modes drop the
    // partial half and wait for a key after a failed clear.
    bool about;
    // Prints the clear call's start position and count (fulmar-ai-about).
    bool show_clear_report;
};

// Runs the program; the result is main's return value.
int run_threaded_dbuf(const ThreadedDbuf& row);
