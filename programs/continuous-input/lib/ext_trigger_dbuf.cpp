#include "ext_trigger_dbuf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "conio/conio.h"
#include "prlio/prlio.h"

namespace {

const char kDataFile[] = "DmaData.dat";

FILE* svfile = nullptr;
// The first failed write of the data file: the system's reason, 0 for none.
int svfile_error = 0;

void note_file_error() {
    if (svfile_error == 0) svfile_error = errno ? errno : EIO;
}

// Writes n samples to the data file, one line each: the code's 16-bit
// pattern in hexadecimal and its volts (10/32768 per count).
void write_to_file(const int16_t* samples, int n) {
    for (int i = 0; i < n; ++i) {
        const double volts = samples[i] * (10.0 / 32768.0);
        if (fprintf(svfile, "0x%04x(%4.2fV)\n",
                    static_cast<unsigned>(static_cast<uint16_t>(samples[i])), volts) < 0) {
            note_file_error();
            return;
        }
    }
    if (ferror(svfile)) note_file_error();
}

}  // namespace

int run_ext_trigger_dbuf(const ExtTriggerDbuf& row) {
    console_start();
    printf("This program inputs %d scans from CH-0 of Kestrel/Lapwing in %d Hz.\n", 4000, 10000);
    uint16_t type = select_plover_model(row.model_rule, 0);
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(type, number, "Register_Card error=%d");
    if (registered < 0) return -1;
    const uint16_t card = static_cast<uint16_t>(registered);

    const char* save_prompt = "Save data to a file (DmaData.dat): Yes(1) or No(0)? ";
    fputs(save_prompt, stdout);
    const int save = read_int(false, 0, save_prompt);

    PRL_Status err = PRL_AI_CH_Config(card, 0, PRL_AI_RANGE_BIP_10V);
    if (err != 0) return call_failed("PRL_AI_CH_Config error=%d", err, -1, card);
    err = PRL_AI_Config(card, 0, row.trigger_word, row.count_word, 0, 0, 1);
    if (err != 0) return call_failed("PRL_AI_Config error=%d", err, -1, card);
    err = PRL_AI_AsyncDblBufferMode(card, 1);
    if (err != 0) return call_failed("PRL_AI_AsyncDblBufferMode error=%d", err, -1, card);

    if (save == 1) {
        svfile = fopen(kDataFile, "w");
        if (svfile == nullptr) {
            fprintf(stderr, "%s: %s\n", kDataFile, strerror(errno));
            release_card(card);
            return kDataFileStatus;
        }
        if (fprintf(svfile, "CH%d :\n", 0) < 0) note_file_error();
    }

    uint16_t buf_id = 0;
    err = PRL_AI_ContBufferSetup(card, row.ai_buf, 4000, &buf_id);
    if (err != 0) return call_failed("PRL_AI_ContBufferSetup#0 error=%d", err, -1, card);
    err = PRL_AI_ContBufferSetup(card, row.ai_buf2, 4000, &buf_id);
    if (err != 0) return call_failed("PRL_AI_ContBufferSetup#1 error=%d", err, -1, card);
    err = PRL_AI_ContReadChannel(card, 0, buf_id, 4000, 4000, 4000, PRL_ASYNCH_OP);
    if (err != 0) return call_failed("PRL_AI_ContReadChannel error=%d", err, -1, card);

    printf(
        "\n\n\nStart Data Conversion by External Trigger Signal on AFI0\n Press and hold ANY key to stop Opeartion.\n");
    printf("\n\nData count : \n");

    // The card fills ai_buf first, then the two buffers in turn.
    long long total = 0;
    int toggle = 0;
    bool query_failed = false;
    for (;;) {
        // Wait for the next half, or the end of the run, watching the
        // keyboard all the while: a key ends the run here as anywhere in the
        // loop.  The keyboard is looked at once before the first poll, so a
        // program that finds every half ready at once still sees the key.
        uint32_t half_ready = 0;
        uint32_t stopped = 0;
        bool looked_at_keyboard = false;
        WaitResult waited = wait_or_key(
            [&](bool& done) -> PRL_Status {
                if (!looked_at_keyboard) {
                    looked_at_keyboard = true;
                    return 0;
                }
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
            total += 4000;
            printf("%lld\r", total);
            if (save == 1) {
                write_to_file(toggle == 0 ? row.ai_buf : row.ai_buf2, 4000);
                if (svfile_error != 0) break;
            }
            toggle ^= 1;
        }
        // Once the run has stopped no half will come: nothing more is
        // stored, and the key ends the program.
        if (stopped) {
            getch();
            break;
        }
    }

    uint32_t start_pos = 0;
    uint32_t remaining = 0;
    PRL_AI_AsyncClear(card, &start_pos, &remaining);
    if (save == 1) {
        if (fclose(svfile) != 0) note_file_error();
        svfile = nullptr;
    }
    if (query_failed) {
        release_card(card);
        return -1;
    }
    printf("\n\nTotal %lld input data.\n", total);
    release_card(card);
    if (svfile_error != 0) {
        fprintf(stderr, "%s: %s\n", kDataFile, strerror(svfile_error));
        return kDataFileStatus;
    }
    pause_before_exit(1);
    return 0;
}
