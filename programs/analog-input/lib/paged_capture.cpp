/*
 * Takes one block of analog input from card registration to paged display. The row selects the
 * optional set-up calls, the library fills ai_buf while the program polls, and the wait ends on
 * completion, a failed check or a key. After registration, each early exit hands the card to
 * call_failed or release_card, and the acquisition is cleared before the card is released once it
 * has started.
 */
#include "paged_capture.h"

#include <cstdio>

#include "conio/conio.h"
#include "paged_display.h"
#include "polled_input.h"
#include "prlio/prlio.h"

namespace {

constexpr uint32_t kBufferSize = 4000;
// Static storage keeps the buffer alive after the start call returns, while samples are still
// arriving.
uint16_t ai_buf[kBufferSize];  // the acquisition buffer

}  // namespace

int run_paged_capture(const PagedCapture& row) {
    uint16_t buf_id = 0;
    uint32_t stopped = 0;
    uint32_t count = 0;
    uint32_t startPos = 0;
    PRL_Status err;

    console_start();
    printf(row.banner, static_cast<int>(kBufferSize), row.rate);
    if (row.hints) printf("%s", row.hints);
    uint16_t type = select_plover_model(row.rule, 0);
    int number = input_card_number(false, 0);
    int16_t registered = register_card_or_report(type, number, "Register_Card error=%d");
    // Test the signed result before the cast: -1 would become card 65535.
    if (registered < 0) return -1;
    uint16_t card = static_cast<uint16_t>(registered);

    if (row.aio_config) {
        // Analog trigger: channel 0 rising through 0 V.
        err = PRL_AIO_Config(card, PRL_AIO_TIMEBASE_INTERNAL, PRL_AIO_ANATRIG_ABOVE_HIGH,
                             PRL_AIO_LEVEL_ZERO, PRL_AIO_LEVEL_ZERO);
        if (err != 0) return call_failed("PRL_AIO_Config error=%d", err, -1, card);
    }
    err = PRL_AI_CH_Config(card, 0, PRL_AI_RANGE_BIP_10V);
    if (err != 0) return call_failed("PRL_AI_CH_Config error=%d", err, -1, card);
    err = PRL_AI_Config(card, row.config_word, row.trigger_word, row.delay_count, 0, 0, 1);
    if (err != 0) return call_failed("PRL_AI_Config error=%d", err, -1, card);
    if (row.ssi_source) {
        err = PRL_SSI_SourceConn(card, PRL_SSI_AI_CONV);
        if (err != 0) return call_failed("PRL_SSI_SourceConn error=%d", err, -1, card);
    }
    err = PRL_AI_ContBufferSetup(card, ai_buf, kBufferSize, &buf_id);
    if (err != 0) return call_failed("PRL_AI_ContBufferSetup error=%d", err, -1, card);
    err = PRL_AI_ContReadChannel(card, 0, buf_id, kBufferSize, row.scan_interval, row.samp_interval,
                                 PRL_ASYNCH_OP);
    if (err != 0) return call_failed("PRL_AI_ContReadChannel error=%d", err, -1, card);
    if (row.start_line) printf("%s\n", row.start_line);

    // The block ends only when its trigger (or delay source) comes; a key
    // lets the user give up waiting.
    WaitResult waited = wait_or_key(
        [&](bool& done) {
            PRL_Status status = PRL_AI_AsyncCheck(card, &stopped, &count);
            done = stopped != 0;
            return status;
        },
        &err);
    if (waited == WaitResult::Failed) printf("PRL_AI_AsyncCheck error=%d", err);
    // Runs for all three outcomes of the wait, ahead of the branches, so no path releases the card
    // with the acquisition still set up. It also receives the start position and the count used
    // for the display.
    PRL_AI_AsyncClear(card, &startPos, &count);
    if (waited == WaitResult::Failed) {
        release_card(card);
        return -1;
    }
    if (waited == WaitResult::Key) {
        report_wait_abandoned("the end of the acquisition");
        release_card(card);
        return kAbandonedStatus;
    }

    printf("\n\nTotal %ld input data.\n", static_cast<long>(count));
    printf("Press any key to show the data (at most 800 data)...\n");
    getch();
    // Samples are stored unsigned but coded as signed, so the cast comes before scaling: 0xC000
    // becomes -16384, which gives -5 V. A start position below 4000 fits the 16-bit parameter.
    show_channel_data(ai_buf, count, static_cast<uint16_t>(startPos), kBufferSize,
                      [](uint16_t sample) { return code_to_volts(static_cast<int16_t>(sample)); });
    release_card(card);
    pause_before_exit(1);
    return 0;
}
