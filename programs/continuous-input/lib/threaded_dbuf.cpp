#include "threaded_dbuf.h"

#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"
#include "sample_text.h"

namespace {

// The row of the program that runs.
const ThreadedDbuf* member = nullptr;

// Run parameters shared by all six programs.
uint16_t channel = 0;            // the input channel; only channel 0 is acquired
uint16_t range = 1;              // +-10 V
int read_count = 4000;           // samples per half, also the count of each buffer
float ratio = 10.0f / 32768.0f;  // volts per count

uint16_t card;        // card handle
FILE* fp;             // the open text data file
long long count = 0;  // samples counted as stored
// Stop request: 0 while running, 1 once main has seen the key.  Written by
// main, read by the worker on every poll.
std::atomic<int> clear_op{0};
pthread_t pthread;

// The first failed write of the data file: the system's reason, 0 for none.
// Only the worker writes it, main reads it after the join.
int file_error = 0;
// Set by the worker when the half-ready query failed; main reads it after
// the join.
bool query_failed = false;

const char kDashes52[] = "----------------------------------------------------";
const char kChannelHeader[] = "CH0 \n======================\n";

// Writes n bytes to the data file, keeping the reason of the first failure.
void put(const char* text, size_t n) {
    if (fwrite(text, 1, n, fp) != n && file_error == 0) file_error = errno ? errno : EIO;
}

// Writes n samples from `samples` as data lines of channel + 1 values each.
void write_buffer_to_file_2(const int16_t* samples, uint32_t n) {
    // One value per channel of a scan, at most four to a line.
    const uint32_t per_line = channel < 4 ? channel + 1u : 4u;
    char line[4 * kVoltsFieldMax + 2];
    uint32_t i = 0;
    while (i < n) {
        size_t len = 0;
        for (uint32_t k = 0; k < per_line && i < n; ++k, ++i)
            len += format_volts_field(line + len, samples[i], ratio);
        line[len++] = '\n';
        put(line, len);
    }
}

// Writes the half that the library reports ready; returns the samples
// written and, through `where`, where the half lay.  `turn` is the buffer
// whose turn it is: where the library gives no buffer (the call fails or
// names none), the half is taken from there, as the halves complete in turn.
uint32_t write_buffer_to_file(const int16_t* turn, const int16_t** where) {
    int16_t* samples = nullptr;
    uint32_t n = 0;
    PRL_Status status = PRL_AI_GetActiveBuffer(card, &samples, &n);
    const int16_t* half = samples;
    if (status != 0 || samples == nullptr || n == 0) {
        half = turn;
        n = static_cast<uint32_t>(read_count);
    }
    if (n > static_cast<uint32_t>(read_count)) n = static_cast<uint32_t>(read_count);
    *where = half;
    write_buffer_to_file_2(half, n);
    return n;
}

void* ProcessThread(void*) {
    const ThreadedDbuf& row = *member;
    char title[128];
    int len = snprintf(title, sizeof title, " %s%s", row.title,
                       row.file_title_newlines == 3 ? "\n\n\n" : "\n\n");
    put(title, static_cast<size_t>(len));
    put(kChannelHeader, sizeof kChannelHeader - 1);

    // Halves written, and the buffer the card fills after the last of them:
    // the card fills ai_buf first, then the two in turn.
    long long halves = 0;
    const int16_t* filling = row.ai_buf;
    for (;;) {
        usleep(10);
        uint32_t half_ready = 0;
        uint32_t stopped = 0;
        PRL_Status status = PRL_AI_AsyncDblBufferHalfReady(card, &half_ready, &stopped);
        // A query that fails cannot say when a half is ready: the run ends
        // as a failure rather than polling on.
        if (status != 0) {
            printf("\nPRL_AI_AsyncDblBufferHalfReady error=%d\n", status);
            query_failed = true;
            break;
        }
        // A half that completed is stored even when the stop is seen with it.
        if (half_ready) {
            // The count says what the file holds.
            const int16_t* written = nullptr;
            count += write_buffer_to_file(halves % 2 == 0 ? row.ai_buf : row.ai_buf2, &written);
            printf("\r%lld", count);
            ++halves;
            if (written == row.ai_buf) filling = row.ai_buf2;
            else if (written == row.ai_buf2) filling = row.ai_buf;
            else filling = (halves % 2 == 0) ? row.ai_buf : row.ai_buf2;
        }
        // A file that can no longer be written ends the run at once.
        if (clear_op.load() || stopped || file_error) break;
    }

    uint32_t startPos = 0;
    uint32_t remaining = 0;
    PRL_Status err = PRL_AI_AsyncClear(card, &startPos, &remaining);
    if (query_failed) {
        // The halves stored so far stay in the file; the run is a failure.
        fclose(fp);
        fp = nullptr;
        if (clear_op.load() == 0) printf(" Press any key to exit \n");
        return nullptr;
    }
    if (row.about) {
        if (row.show_clear_report)
            printf("\nstartPos:%lx  count1:%ld\n", static_cast<unsigned long>(startPos),
                   static_cast<long>(remaining));
        if (err != 0) printf("PRL_AI_AsyncClear Failed !!!, Ready to halt system !!!\n");
        // The partly filled half lies from the start of the buffer that was
        // being filled; it never holds more than a half.
        if (remaining > static_cast<uint32_t>(read_count))
            remaining = static_cast<uint32_t>(read_count);
        if (file_error == 0) {
            write_buffer_to_file_2(filling, remaining);
            count += remaining;
        }
    } else if (err != 0) {
        printf("PRL_AI_AsyncClear Failed !!!, Ready to system hang !!!\n");
        getch();
    }
    if (fflush(fp) != 0 && file_error == 0) file_error = errno ? errno : EIO;
    if (fclose(fp) != 0 && file_error == 0) file_error = errno ? errno : EIO;
    fp = nullptr;
    if (file_error != 0) {
        fprintf(stderr, "\n%s: %s\n", row.file_name, strerror(file_error));
    } else {
        printf("\n\n%lld input data are stored in file '%s'.\n", count, row.file_name);
    }
    if (row.about && clear_op.load() == 0) printf(" Press any key to exit \n");
    return nullptr;
}

}  // namespace

int run_threaded_dbuf(const ThreadedDbuf& row) {
    member = &row;
    console_start();
    printf("%s\n%s\n", row.title, kDashes52);
    // The banner is shown before the card number is asked for, so it shows
    // the number's initial 0.
    int card_number = 0;
    if (row.banner_names_channel)
        printf(row.banner, channel, card_number, row.banner_rate, row.file_name,
               static_cast<long>(read_count));
    else
        printf(row.banner, card_number, row.banner_rate, row.file_name,
               static_cast<long>(read_count));
    card_number = input_card_number(true, card_number);

    fp = fopen(row.file_name, "w+b");
    if (fp == nullptr) return kDataFileStatus;
    int16_t registered =
        register_card_or_report(row.card_type, card_number, "Register_Card error=%d\n");
    if (registered < 0) return -1;
    card = static_cast<uint16_t>(registered);

    PRL_Status err = PRL_AI_CH_Config(card, channel, range);
    if (err != 0) return call_failed("PRL_AI_CH_Config error=%d", err, -2, card);
    if (row.level_step == AnalogLevelStep::BeforeIgnored)
        PRL_AIO_Config(card, PRL_AIO_TIMEBASE_INTERNAL, PRL_AIO_ANATRIG_ABOVE_HIGH, row.level_high,
                       PRL_AIO_LEVEL_ZERO);
    err = PRL_AI_Config(card, 0, row.trigger_word, row.count_word, 0, 0, 1);
    if (err != 0) return call_failed("PRL_AI_Config error=%d", err, -2, card);
    if (row.level_step == AnalogLevelStep::AfterChecked) {
        err = PRL_AIO_Config(card, PRL_AIO_TIMEBASE_INTERNAL, PRL_AIO_ANATRIG_ABOVE_HIGH,
                             row.level_high, PRL_AIO_LEVEL_ZERO);
        if (err != 0) {
            call_failed("PRL_AIO_Config error=%d", err, -2, card);
            fclose(fp);
            return -2;
        }
    }
    err = PRL_AI_AsyncDblBufferMode(card, 1);
    if (err != 0) return call_failed("PRL_AI_DblBufferMode error=%d", err, -3, card);
    uint16_t buf_id = 0;
    err = PRL_AI_ContBufferSetup(card, row.ai_buf, static_cast<uint32_t>(read_count), &buf_id);
    if (err != 0)
        return call_failed("PRL_AI_ContBufferSetup error=%d for the 1st buffer", err, -2, card);
    PRL_AI_ContBufferSetup(card, row.ai_buf2, static_cast<uint32_t>(read_count), &buf_id);
    err = PRL_AI_ContReadChannel(card, channel, buf_id, static_cast<uint32_t>(read_count),
                                 static_cast<uint32_t>(*row.samp_intrv),
                                 static_cast<uint32_t>(*row.samp_intrv), PRL_ASYNCH_OP);
    if (err != 0) return call_failed("PRL_AI_ContReadChannel error=%d", err, -4, card);

    printf("\n\nPress any key to stop input operation.");
    printf("\n\nData count : \n");

    clear_op.store(0);
    if (pthread_create(&pthread, nullptr, ProcessThread, nullptr) != 0) {
        if (row.release_before_thread_message) {
            release_card(card);
            printf("%s\n", row.thread_message);
        } else {
            printf("%s\n", row.thread_message);
            release_card(card);
        }
        return -11;
    }
    getch();
    clear_op.store(1);
    pthread_join(pthread, nullptr);

    release_card(card);
    printf("\n");
    // A run that could not be followed to its end, or data that did not
    // reach the file, make the run a failure.
    if (query_failed) return -4;
    return file_error != 0 ? kDataFileStatus : 0;
}
