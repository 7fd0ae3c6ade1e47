// Continuous double-buffered input of channel 0 on any model, stored by the library in Petreld.dat, counting the overruns it reports.
//
// A straight program: main makes its library calls in order, top to bottom,
// except the store of each half, which LibraryFile (lib/library_file.cpp) makes
// and checks: main calls its started, store_half, cleared, stored_samples and
// report.
//
// The library writes each half the program passes on (or drops it when the
// user declined to save); the program polls for halves back to back and looks
// at the keyboard once per half, so when a half completes before the last one
// was handled the library reports an overrun, which is counted once and shown.
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "conio/conio.h"
#include "frame/frame.h"
#include "library_file.h"
#include "prlio/prlio.h"

// Samples per half; also the count of each buffer.
static int read_count = 4000;
// Scan and sample interval in ticks of the 40 MHz timebase.
static int samp_intrv = 1000;
// The input channel; only channel 0 is acquired.
static uint16_t channel = 0;
// Range code of every channel: +-10 V.
static uint16_t range = 1;
// Base name of the library's data file (".dat" is appended).
static char file_name[] = "Petreld";
// The two halves of the circular buffer.
static int16_t ai_buf[4000];
static int16_t ai_buf2[4000];

int main() {
    console_start();
    printf(
        "This program inputs data from CH-0 in %d Hz by\ndouble-buffer mode, and store data to file "
        "'%s.dat'. The size of circular\nbuffer is %ld. It will not stop until you press a key.\n\n"
        "Press any key to start the operation.\n",
        1000, file_name, static_cast<long>(read_count));
    uint16_t type = select_card_type(12, 1);
    int number = input_card_number(false);
    const char* save_prompt = "Save data to a file (Petreld.dat): Yes(1) or No(0)? ";
    fputs(save_prompt, stdout);
    const int answer = read_int(false, std::nullopt, save_prompt);
    const bool save = static_cast<uint16_t>(answer) != 0;

    int16_t registered = register_card_or_report(type, number, "Register_Card error=%d\n");
    if (registered < 0) return -1;
    const uint16_t card = static_cast<uint16_t>(registered);

    PRL_Status err = PRL_AI_CH_Config(card, PRL_ALL_CHANNELS, range);
    if (err != 0) return call_failed("PRL_AI_CH_Config error=%d", err, -1, card);
    err = PRL_AI_Config(card, 0, 0, 0, 0, 0, 1);
    if (err != 0) return call_failed("PRL_AI_Config error=%d", err, -1, card);
    err = PRL_AI_AsyncDblBufferMode(card, 1);
    if (err != 0) return call_failed("PRL_AI_DblBufferMode error=%d", err, -1, card);
    uint16_t buf_id = 0;
    err = PRL_AI_ContBufferSetup(card, ai_buf, static_cast<uint32_t>(read_count), &buf_id);
    if (err != 0) return call_failed("PRL_AI_DblBufferSetup#0 error=%d", err, -1, card);
    PRL_AI_ContBufferSetup(card, ai_buf2, static_cast<uint32_t>(read_count), &buf_id);
    LibraryFile file(file_name);
    errno = 0;
    err = PRL_AI_ContScanChannelsToFile(
        card, channel, buf_id, file_name, static_cast<uint32_t>(read_count / (channel + 1)),
        static_cast<uint32_t>(samp_intrv), static_cast<uint32_t>(samp_intrv), PRL_ASYNCH_OP);
    if (err != 0) {
        // A data file the library could not create ends the program as a
        // file that cannot be written does; any other failure of the start
        // as a failed call.
        file.started(err);
        const int code = err == PRL_ERR_FILE ? kDataFileStatus : -1;
        return call_failed_reset("PRL_AI_ContScanChannels error=%d", err, code, card,
                                 PRL_AI_ContBufferReset);
    }

    printf("\n\nPress any key to stop input operation.");
    printf("\n\nData count : \n");

    long long total = 0;
    int overruns = 0;
    uint16_t overrun = 0;
    bool query_failed = false;
    for (;;) {
        // Poll for the next half back to back; a key during the wait ends
        // the run as the keyboard poll below would.
        uint32_t half_ready = 0;
        uint32_t stopped = 0;
        WaitResult waited = wait_or_key(
            [&](bool& done) {
                half_ready = 0;
                stopped = 0;
                PRL_Status status = PRL_AI_AsyncDblBufferHalfReady(card, &half_ready, &stopped);
                done = half_ready != 0 || stopped != 0;
                return status;
            },
            &err);
        if (waited == WaitResult::Failed) {
            printf("PRL_AI_AsyncDblBufferHalfReady error=%d", err);
            query_failed = true;
            break;
        }
        if (waited == WaitResult::Key) break;
        // A half that completed is stored, also one seen with the stop.
        if (half_ready) {
            if (save) file.store_half(card);
            else PRL_AI_AsyncDblBufferHandled(card);
            total += read_count;
            PRL_AI_AsyncDblBufferOverrun(card, PRL_DB_OVERRUN_QUERY, &overrun);
            if (overrun) {
                ++overruns;
                PRL_AI_AsyncDblBufferOverrun(card, PRL_DB_OVERRUN_RESET, &overrun);
            }
            printf("\roverrun:%d, count: %d", overruns, static_cast<int>(total));
        }
        // A file that can no longer be written ends the run at once.
        if (file.failed()) break;
        // Once the run has stopped no half will come: nothing more is
        // stored, and the key ends the run.
        if (stopped) {
            getch();
            break;
        }
        if (kb_hit()) break;
    }

    uint32_t start_pos = 0;
    uint32_t remaining = 0;
    errno = 0;
    PRL_Status cleared = PRL_AI_AsyncClear(card, &start_pos, &remaining);
    if (save) file.cleared(cleared);
    total += remaining;
    // What the closing line says stored is what the file holds.
    if (save && !query_failed && !file.failed()) total = file.stored_samples();
    release_card(card);

    if (query_failed) return -1;
    if (save && file.failed()) {
        file.report();
        return kDataFileStatus;
    }
    if (save) printf("\n\n%lld input data are stored in file '%s.dat'.\n", total, file_name);
    else printf("\n\n%lld input data are acquired.\n", total);
    pause_before_exit(1);
    return 0;
}
