#include "finite_output.h"

#include <sys/time.h>

#include <cstdio>

#include "frame/frame.h"
#include "prlio/prlio.h"
#include "wave_tables.h"

// The output buffer: the sine table, built once before the card is
// configured and not changed while the library reads it.
static uint16_t AO_buf[8192];

// Update interval of 400 ticks of the 40 MHz timebase: 100000 codes a second.
static const uint32_t update_interval = 400;
static const int output_rate = 100000;

static void print_time(const char* format) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    printf(format, static_cast<long long>(tv.tv_sec), static_cast<long>(tv.tv_usec));
}

int run_finite_output(const FiniteOutput& row) {
    console_start();
    printf(row.banner, output_rate, static_cast<long>(row.data_size));
    uint16_t type = row.model_menu ? select_card_type(8) : row.fixed_type;
    int number = input_card_number(false);
    int16_t card = register_card_or_report(type, number, row.register_failure);
    if (card < 0) return -1;

    build_sine_table(AO_buf, 8192, row.pi);

    // The programs that do not check these calls still make every one of
    // them in order; a failure is reported, and the program ends with a
    // failure status after the output (if any) is over.  Those that check
    // them end at the first that fails, with the card released.
    const std::optional<uint16_t> release =
        row.checked ? std::optional<uint16_t>(static_cast<uint16_t>(card)) : std::nullopt;
    bool any_failed = false;
    PRL_Status err = PRL_AO_CH_Config(card, 0, PRL_AO_BIPOLAR, PRL_AO_REF_INTERNAL, 10.0);
    if (err != 0) {
        any_failed = true;
        int code = call_failed("PRL_AO_CH_Config Error %d \n", err, -1, release);
        if (row.checked) return code;
    }
    err = PRL_AO_Config(card, 0, row.trigger_word, row.trigger_count, 0, 0, 1);
    if (err != 0) {
        any_failed = true;
        int code = call_failed("PRL_AO_Config Error %d \n", err, -1, release);
        if (row.checked) return code;
    }
    uint16_t buf_id = 0;
    err = PRL_AO_ContBufferSetup(card, AO_buf, static_cast<uint32_t>(row.data_size), &buf_id);
    if (err != 0) {
        any_failed = true;
        int code = call_failed("PRL_AO_ContBufferSetup Error %d \n", err, -1, release);
        if (row.checked) return code;
    }
    if (row.print_times) print_time(" Start time for DMA operation is: %lld.%06ld sec\n");
    err = PRL_AO_ContWriteChannel(card, 0, buf_id, static_cast<uint32_t>(row.data_size),
                                  row.iterations, update_interval, row.iteration_break,
                                  PRL_ASYNCH_OP);
    if (err != 0) {
        any_failed = true;
        const char* failure = "PRL_AO_ContWriteChannel Error %d \n";
        if (row.checked)
            return call_failed_reset(failure, err, -1, static_cast<uint16_t>(card),
                                     PRL_AO_ContBufferReset);
        report_status(failure, err);
    }

    // Back-to-back checks until the library reports the output stopped.  A
    // check that fails ends the wait as well: the output it asks about does
    // not run, or the library cannot tell, and the flag would never be set.
    uint32_t stopped = 0;
    uint32_t access_count = 0;
    do {
        err = PRL_AO_AsyncCheck(card, &stopped, &access_count);
    } while (err == 0 && stopped == 0);
    const bool check_failed = err != 0;
    if (check_failed) {
        report_status("PRL_AO_AsyncCheck Error %d \n", err);
        any_failed = true;
    }

    PRL_AO_AsyncClear(card, &access_count, PRL_AO_STOP_NOW);
    if (row.print_times && !check_failed)
        print_time(" End time for DMA operation is: %lld.%06ld sec\n");
    release_card(card);
    return any_failed ? -1 : 0;
}
