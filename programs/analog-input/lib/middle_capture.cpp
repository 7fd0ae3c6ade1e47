#include "middle_capture.h"

#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "prlio/prlio.h"
#include "volts_file.h"

namespace {

// Run parameters.
int32_t samp_intrv = 400;     // scan and sample interval: 400 ticks = 100 000 samples/s
uint16_t range = 1;           // range code of the channel: +-10 V
uint16_t channel = 0;         // the input channel, one channel per scan
int32_t data_size = 4096;     // samples in the circular buffer
int32_t postCount = 1024;     // samples kept after the trigger
float ratio = 10.0f / 32768;  // volts per code on the +-10 V range

int16_t ai_buf[4096];   // the circular acquisition buffer
VoltsFile fp;           // the text data file
uint32_t fstop = 0;     // set by the status query once the capture has ended
uint32_t count = 0;     // valid samples, from the status query and the stop
uint32_t startPos = 0;  // buffer position of the oldest valid sample

// Lines of volts from startPos on, wrapping through the end of the buffer,
// for `count` samples in all.
void write_buffer_to_file() {
    uint32_t n = channel + 1u;
    if (count == 0) return;
    write_volts_lines(fp, ai_buf, static_cast<uint32_t>(data_size), startPos, count, n, ratio);
}

// A failure after registration: its message, then the card and the file.
int fail(uint16_t card, const char* format, PRL_Status err, int status) {
    int code = call_failed(format, err, status, card);
    close_volts_file(fp);
    return code;
}

}  // namespace

int run_middle_capture(const MiddleCapture& row) {
    memset(ai_buf, 0, sizeof(int16_t) * static_cast<size_t>(data_size));
    if (!open_volts_file(fp, row.file_name)) return kDataFileStatus;
    console_start();

    char file_title[128];
    snprintf(file_title, sizeof file_title, " %s\n\n\n", row.title);
    write_text(fp, file_title);
    write_text(fp, "CH0 \n======================\n");

    printf("%s\n", row.title);
    printf("----------------------------------------------------\n");
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(row.card_type, number, "Register_Card error=%d");
    if (registered < 0) {
        close_volts_file(fp);
        return -1;
    }
    uint16_t card = static_cast<uint16_t>(registered);

    PRL_Status err = PRL_AIO_Config(card, PRL_AIO_TIMEBASE_INTERNAL, PRL_AIO_ANATRIG_ABOVE_HIGH,
                                    PRL_AIO_LEVEL_ZERO, PRL_AIO_LEVEL_ZERO);
    if (err != 0) return fail(card, "PRL_AIO_Config error=%d", err, -2);
    err = PRL_AI_CH_Config(card, channel, range);
    if (err != 0) return fail(card, "PRL_AI_CH_Config error=%d", err, -2);
    err = PRL_AI_Config(card, 0, PRL_AI_TRGMOD_MIDDLE | PRL_AI_TRGSRC_EXTD,
                        static_cast<uint32_t>(postCount), 0, 0, 1);
    if (err != 0) return fail(card, "PRL_AI_Config error=%d", err, -2);
    uint16_t buf_id = 0;
    err = PRL_AI_ContBufferSetup(card, ai_buf, static_cast<uint32_t>(data_size), &buf_id);
    if (err != 0) return fail(card, "AI_ContBufferSetup error=%d", err, -2);

    err = PRL_AI_ContReadChannel(card, channel, buf_id, static_cast<uint32_t>(data_size),
                                 static_cast<uint32_t>(samp_intrv),
                                 static_cast<uint32_t>(samp_intrv), PRL_ASYNCH_OP);
    if (err != 0) return fail(card, "AI_ContReadChannel error=%d", err, -3);

    // The capture ends 1024 samples after a trigger, which may never come:
    // a key abandons the wait.
    fstop = 0;
    WaitResult waited = wait_or_key(
        [card](bool& done) {
            PRL_Status status = PRL_AI_AsyncCheck(card, &fstop, &count);
            done = fstop != 0;
            return status;
        },
        &err);
    if (waited == WaitResult::Failed) printf("PRL_AI_AsyncCheck error=%d", err);
    PRL_AI_AsyncClear(card, &startPos, &count);
    if (waited == WaitResult::Failed) {
        release_card(card);
        close_volts_file(fp);
        return -3;
    }
    if (waited == WaitResult::Key) {
        report_wait_abandoned("the trigger");
        release_card(card);
        close_volts_file(fp);
        return kAbandonedStatus;
    }

    write_buffer_to_file();
    release_card(card);
    if (!close_volts_file(fp)) return kDataFileStatus;

    printf("\n\nThe input data is already stored in file '%s'.\n", row.file_name);
    pause_before_exit(4);
    return 0;
}
