// Acquires one block of channels 0 to 3 on two cards at once, reports each card's end in an event callback and stores the first card's block in volts.
//
// A straight program: main makes its library calls in order, top to bottom,
// and the event handlers above it make theirs as the events come.
//
// Both acquisitions are started one after the other and run on; the library
// calls evt_handler when each card's block is complete, and the handler
// prints the time of day so that the two cards' start and end can be
// compared.  After a key the first card's samples are converted to volts by
// the library and written, one scan a line, to "dmaData.txt".
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"

// Run parameters.  read_count may be lowered but not raised past the 40000
// samples of the buffers, and channel not past the 4 entries of chans.
static int32_t read_count = 40000;              // samples per card, all channels together
static uint16_t channel = 3;                    // highest channel of a scan
static const uint16_t chans[4] = {0, 1, 2, 3};  // channel list of the scans
static uint16_t range = 1;                      // range code of every channel (+-10 V)
static const char* file_name = "dmaData.txt";   // the text data file

static int16_t card = -1;        // handle of the first card
static int16_t card2 = -1;       // handle of the second card
static uint16_t multi = 0;       // first card chosen from menu index 4 on
static uint16_t multi2 = 0;      // second card chosen from menu index 4 on
static uint16_t ai_buf[40000];   // the first card's block
static uint16_t ai_buf2[40000];  // the second card's block
static PRL_EventRecord param;    // handed back to the handler for the first card
static PRL_EventRecord param2;   // and for the second
static struct timeval tv_start;  // when the acquisitions were started
static FILE* fp;                 // the data file, open for the whole run

// The menu index of a card-type code of the 12-row menu.
static int menu_index(uint16_t type) {
    for (int i = 0; i < 12; ++i)
        if (CardType12[i] == type) return i;
    return 0;
}

// End event of either card: time-stamps the end and clears the card's
// acquisition.
static void evt_handler(int event, void* arg) {
    const PRL_EventRecord* rec = static_cast<const PRL_EventRecord*>(arg);
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    printf("End time for card%hd is: %lld.%06ld sec\n", static_cast<short>(rec->card),
           static_cast<long long>(tv.tv_sec), static_cast<long>(tv.tv_usec));
    printf("end: evt_%hd|cardtype_%hd|cardid_%hd\n", static_cast<short>(event),
           static_cast<short>(rec->cardType), static_cast<short>(rec->card));
    uint32_t start_pos = 0;
    uint32_t count = 0;
    if (PRL_AI_AsyncClear(rec->card, &start_pos, &count) != 0) {
        printf("PRL_AI_AsyncClear Failed !!!, Ready to system hang !!!\n");
        getch();
    }
    printf("Press any key to save the acquisition data\n\n");
}

// Configures channels 0 to `channel` and the acquisition of one card and
// fills its event record.
static void configure(int16_t handle, uint16_t type, PRL_EventRecord& record) {
    for (uint16_t i = 0; i <= channel; ++i) PRL_AI_CH_Config(handle, i, range);
    PRL_AI_Config(handle, 0, 0, 0, 0, 0, 1);
    record.card = static_cast<uint16_t>(handle);
    record.cardType = type;
}

// Writes the first card's block, one scan a line of volts.  Returns 0, or
// the system's error number when the file could not be written completely.
static int save_block() {
    for (int32_t i = 0; i < read_count; i += channel + 1) {
        for (int32_t j = 0; j <= channel && i + j < read_count; ++j) {
            double volts = 0;
            PRL_AI_VoltScale(card, range, static_cast<int16_t>(ai_buf[i + j]), &volts);
            if (fprintf(fp, "%4.4f ", volts) < 0) return errno ? errno : EIO;
        }
        if (fputc('\n', fp) == EOF) return errno ? errno : EIO;
    }
    return 0;
}

int main() {
    uint16_t buf_id = 0;
    uint16_t buf_id2 = 0;
    int number = 0;
    int number2 = 0;
    PRL_Status err;

    fp = fopen(file_name, "w+b");
    if (!fp) return kDataFileStatus;
    fputs(" ContScanChannels with Single Buffer Transfer \n\n\n", fp);
    fputs("CH0   CH1   CH2   CH3 \n======================\n", fp);

    console_start();
    printf(
        "This program inputs %ld data from CH-0 to CH-%d of Petrel#%d in %d Hz, and\n"
        "store data to file '%s'.\nPlease press any key to start the operation.\n",
        static_cast<long>(read_count), channel, number, 10000, file_name);

    uint16_t type = select_card_type(12, 1);
    multi = menu_index(type) >= 4 ? 1 : 0;
    number = input_card_number(false, 0);
    card = register_card_or_report(type, number, "Register_Card error=%d");
    if (card < 0) return -1;
    printf("Register_Card: %d\n", card);
    configure(card, type, param);
    err = PRL_AI_ContBufferSetup(card, ai_buf, read_count, &buf_id);
    if (err != 0) exit(call_failed("AI_ContBufferSetup error=%d", err, 1, card));
    printf("set 1 finished\n");

    const char* prompt2 = "Please select 2nd card type: ";
    printf("%s", prompt2);
    int answer2 = read_int(false, 1, prompt2);
    while (answer2 < 0 || answer2 >= 12) {
        printf("%s", prompt2);
        answer2 = read_int(false, 1, prompt2);
    }
    multi2 = answer2 >= 4 ? 1 : 0;
    uint16_t type2 = CardType12[answer2];
    number2 = input_card_number(false, 0);
    card2 = register_card_or_report(type2, number2, "Register_Card error=%d");
    if (card2 < 0) {
        release_card(card);
        return -1;
    }
    printf("Register_Card2: %d\n", card2);
    configure(card2, type2, param2);
    err = PRL_AI_ContBufferSetup(card2, ai_buf2, read_count, &buf_id2);
    if (err != 0) {
        call_failed("AI_ContBufferSetup error=%d", err, 1, card);
        release_card(card2);
        exit(1);
    }
    printf("set 2 finished\n");

    PRL_AI_EventCallBackEx(card, PRL_EVT_INSTALL, PRL_AI_EVT_END, evt_handler, &param);
    PRL_AI_EventCallBackEx(card2, PRL_EVT_INSTALL, PRL_AI_EVT_END, evt_handler, &param2);

    const uint32_t scans = static_cast<uint32_t>(read_count) / (channel + 1u);
    gettimeofday(&tv_start, nullptr);
    printf("Start time for AI is: %lld.%06ld sec\n", static_cast<long long>(tv_start.tv_sec),
           static_cast<long>(tv_start.tv_usec));
    err = PRL_AI_ContReadMultiChannels(card, channel + 1, chans, buf_id, scans, 4000,
                                       multi ? 4000 / (channel + 1) : 4000, PRL_ASYNCH_OP);
    if (err != 0) {
        call_failed("AI_ContReadMultiChannels error=%d", err, 1, card);
        release_card(card2);
        exit(1);
    }
    err = PRL_AI_ContReadMultiChannels(card2, channel + 1, chans, buf_id2, scans, 4000,
                                       multi2 ? 4000 / (channel + 1) : 4000, PRL_ASYNCH_OP);
    if (err != 0) {
        call_failed("AI_ContReadMultiChannels error=%d", err, 1, card);
        release_card(card2);
        exit(1);
    }

    printf("Data acquisition ...\n");
    getch();

    int write_error = save_block();
    PRL_AI_EventCallBackEx(card, PRL_EVT_REMOVE, PRL_AI_EVT_END, nullptr, nullptr);
    PRL_AI_EventCallBackEx(card2, PRL_EVT_REMOVE, PRL_AI_EVT_END, nullptr, nullptr);
    release_card(card);
    release_card(card2);
    if (fclose(fp) != 0 && write_error == 0) write_error = errno;
    if (write_error != 0) {
        // The data did not all reach the file: say so instead of reporting it stored.
        fprintf(stderr, "%s: %s\n", file_name, strerror(write_error));
        return kDataFileStatus;
    }
    printf("\n\nThe input data is already stored in file '%s'.\n", file_name);
    pause_before_exit(5);
    return 0;
}
