// Continuous double-buffered scans of channels 0 to 3 of a Gannet card, every half stored by the library in Gannetd.dat.
//
// A straight program: main makes its library calls in order, top to bottom,
// except the store of each half, which LibraryFile (lib/library_file.cpp) makes
// and checks: main calls its started, store_half, cleared, stored_samples and
// report.
//
// The program only passes each ready half on to the library's file, counts
// the samples and looks at the keyboard once per half.
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "conio/conio.h"
#include "frame/frame.h"
#include "library_file.h"
#include "prlio/prlio.h"

// Samples per half; also the count of each buffer.
static int read_count = 4000;
// Sample interval in ticks of the 40 MHz timebase; a scan takes
// (channel + 1) of them.
static int samp_intrv = 10000;
// The last channel of each scan: channels 0 to 3.
static uint16_t channel = 3;
// Range code of every channel: +-10 V.
static uint16_t range = 1;
// Base name of the library's data file (".dat" is appended).
static char file_name[] = "Gannetd";
// The two halves of the circular buffer.
static int16_t ai_buf[4000];
static int16_t ai_buf2[4000];

int main() {
    console_start();
    printf(
        "This program inputs data from CH-0 to CH-%d of Gannet in scan rate %d Hz by\ndouble-buffer "
        "mode, and store data to file '%s.dat'. The size of circular\nbuffer is %ld. It will not "
        "stop until you press a key.\n\nPress any key to start the operation.\n",
        channel, 1000, file_name, static_cast<long>(read_count));
    int number = input_card_number(false);
    int16_t registered =
        register_card_or_report(PRL_CARD_GANNET, number, "Register_Card error=%d\n");
    if (registered < 0) return -1;
    const uint16_t card = static_cast<uint16_t>(registered);

    PRL_AI_CH_Config(card, PRL_ALL_CHANNELS, range);
    PRL_Status err = PRL_AI_Config(card, 0, 0, 0, 0, 0, 1);
    if (err != 0) return call_failed("PRL_AI_Config error=%d", err, -2, card);
    err = PRL_AI_AsyncDblBufferMode(card, 1);
    if (err != 0) return call_failed("PRL_AI_DblBufferMode error=%d", err, -3, card);
    uint16_t buf_id = 0;
    err = PRL_AI_ContBufferSetup(card, ai_buf, static_cast<uint32_t>(read_count), &buf_id);
    if (err != 0)
        return call_failed("PRL_AI_ContBufferSetup error=%d for the 1st buffer", err, -4, card);
    err = PRL_AI_ContBufferSetup(card, ai_buf2, static_cast<uint32_t>(read_count), &buf_id);
    if (err != 0)
        return call_failed("PRL_AI_ContBufferSetup error=%d for the 2nd buffer", err, -4, card);
    LibraryFile file(file_name);
    errno = 0;
    err = PRL_AI_ContScanChannelsToFile(card, channel, buf_id, file_name,
                                        static_cast<uint32_t>(read_count / (channel + 1)),
                                        static_cast<uint32_t>(samp_intrv * (channel + 1)),
                                        static_cast<uint32_t>(samp_intrv), PRL_ASYNCH_OP);
    if (err != 0) {
        file.started(err);
        return call_failed("PRL_AI_ContScanChannels error=%d", err, -10, card);
    }

    printf("\n\nPress any key to stop input operation.");
    printf("\n\nData count : \n");

    long long total = 0;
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
            file.store_half(card);
            total += read_count;
            printf("%lld\r", total);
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
    file.cleared(PRL_AI_AsyncClear(card, &start_pos, &remaining));
    total += remaining;
    // What the closing line says stored is what the file holds.
    if (!query_failed && !file.failed()) total = file.stored_samples();
    release_card(card);

    if (query_failed) return -10;
    if (file.failed()) {
        file.report();
        return kDataFileStatus;
    }
    printf("\n\n%lld input data are stored in file '%s.dat'.\n", total, file_name);
    pause_before_exit(4);
    return 0;
}
