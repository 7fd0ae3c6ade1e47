#include "ssi_capture.h"

#include <cstdio>

#include "frame/frame.h"
#include "prlio/prlio.h"
#include "volts_file.h"

namespace {

// Run parameters.
int32_t samp_intrv = 100;     // sample and scan interval: 100 ticks = 400 000 samples/s
uint16_t range = 1;           // range code of the channel: +-10 V
uint16_t channel = 0;         // the input channel, and the last channel of a scan
int32_t data_size = 4096;     // samples in the block
float ratio = 10.0f / 32768;  // volts per code on the +-10 V range

int16_t ai_buf[4096];  // the acquisition buffer
VoltsFile fp;          // the text data file
uint32_t fstop = 0;    // set by the status query once the block is complete
uint32_t count = 0;    // samples so far (not used for the file)

// The whole block from position 0, channel + 1 samples a line.
void write_buffer_to_file() {
    write_volts_lines(fp, ai_buf, static_cast<uint32_t>(data_size), 0,
                      static_cast<uint32_t>(data_size), channel + 1u, ratio);
}

}  // namespace

int run_ssi_capture(const SsiCapture& row) {
    if (!open_volts_file(fp, row.file_name)) return kDataFileStatus;
    write_text(fp, " ContScanChannels with Double Buffer Transfer \n\n\n");
    write_text(fp, "CH0   CH1   CH2   CH3 \n======================\n");

    printf("%s\n", row.title);
    printf("----------------------------------------------------\n");
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(row.card_type, number, "Register_Card error=%d");
    if (registered < 0) return -1;
    uint16_t card = static_cast<uint16_t>(registered);

    PRL_Status err = PRL_AI_CH_Config(card, channel, range);
    if (err != 0) return call_failed("PRL_AI_CH_Config error=%d", err, -2, card);
    err = PRL_AI_Config(card, 0, row.trigger_word, 0, 0, 0, 1);
    if (err != 0) return call_failed("PRL_AI_Config error=%d", err, -2, card);
    err = PRL_SSI_SourceConn(card, PRL_SSI_AI_CONV);
    if (err != 0) return call_failed("PRL_SSI_SourceConn error=%d", err, -2, card);
    err = PRL_AI_AsyncDblBufferMode(card, 0);
    if (err != 0) return call_failed("PRL_AI_AsyncDblBufferMode error=%d", err, -2, card);
    uint16_t buf_id = 0;
    err = PRL_AI_ContBufferSetup(card, ai_buf, static_cast<uint32_t>(data_size), &buf_id);
    if (err != 0) return call_failed("AI_ContBufferSetup error=%d", err, -2, card);

    err = PRL_AI_ContReadChannel(card, channel, buf_id, static_cast<uint32_t>(data_size),
                                 static_cast<uint32_t>(samp_intrv),
                                 static_cast<uint32_t>(samp_intrv), PRL_ASYNCH_OP);
    if (err != 0) return call_failed("AI_ContScanChannels error=%d", err, -3, card);

    // With a trigger word the block waits for its trigger, which may never
    // come: a key abandons the wait.
    fstop = 0;
    WaitResult waited = wait_or_key(
        [card](bool& done) {
            PRL_Status status = PRL_AI_AsyncCheck(card, &fstop, &count);
            done = fstop != 0;
            return status;
        },
        &err);
    if (waited == WaitResult::Failed) printf("PRL_AI_AsyncCheck error=%d", err);
    uint32_t start_pos = 0;  // reported by the stop; the block is taken from position 0
    PRL_AI_AsyncClear(card, &start_pos, &count);
    if (waited == WaitResult::Failed) {
        release_card(card);
        close_volts_file(fp);
        return -3;
    }
    if (waited == WaitResult::Key) {
        report_wait_abandoned("the end of the block");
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
