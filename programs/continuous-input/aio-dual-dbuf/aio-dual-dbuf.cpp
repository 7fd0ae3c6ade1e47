// Runs a four-channel input and a sine/triangle output double-buffered together, all buffer work in event callbacks.
//
// A straight program: main makes its library calls in order, top to bottom, and
// the event handlers above it make theirs as the events come; the sine and
// triangle tables come from build_sine_table and build_triangle_table
// (analog-output/lib/wave_tables.cpp).
//
// The input callback appends each completed input half to "dmaData.txt" as
// raw codes in hexadecimal and counts overruns; the output callback refills
// each played output half, so that the output runs sine, sine, triangle,
// triangle, sine, sine, ... .  The main thread only waits for keys.
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"
#include "wave_tables.h"

static uint16_t card = 0xffff;            // card handle
static uint16_t multi;                    // 1 for the models of menu rows 3 and up
static uint16_t channel = 3;              // highest input channel: 0 to 3 are scanned
static uint16_t chans[4] = {0, 1, 2, 3};  // input channel list
static uint16_t range = 1;                // +-10 V
static int read_count = 48000;            // samples per input half
static int samp_intrv = 4000;  // scan interval of the input, update interval of the output
static const char* file_name = "dmaData.txt";
static FILE* fp;
static int file_error = 0;  // errno of the first failed write of fp

static uint16_t ai_buf[48000];
static uint16_t ai_buf2[48000];
static uint16_t ao_buf[4096];
static uint16_t ao_buf2[4096];
static uint16_t pattern1[4096];  // sine
static uint16_t pattern2[4096];  // triangle

static uint16_t actBuf = 0;    // the input half that completes next: 0 ai_buf, 1 ai_buf2
static long long count = 0;    // input samples stored
static long long t = 0;        // input overruns
static int buf_index = 0;      // output refills done
static long long dacount = 0;  // output samples refilled

// The argument of the callbacks: card handle and card-type code first.
struct AoParam {
    uint16_t card;
    uint16_t card_type;
    uint32_t count;     // codes per output half
    uint32_t interval;  // update interval
};
static AoParam aoparam;

struct AiParam {
    uint16_t card;
    uint16_t card_type;
    uint16_t channels;  // channels per scan
    uint32_t count;     // samples per half
};

static struct timeval tv_end;
static struct timezone tz;

static void note_file_error() {
    if (file_error == 0) file_error = errno ? errno : EIO;
}

// Appends the input half named by actBuf as lines of channel + 1 raw codes.
static void write_buffer_to_file() {
    const uint16_t* buf = actBuf == 0 ? ai_buf : ai_buf2;
    for (int i = 0; i < read_count; i += channel + 1) {
        for (int j = 0; j <= channel && i + j < read_count; ++j)
            if (fprintf(fp, "%x  ", static_cast<unsigned>(buf[i + j])) < 0) note_file_error();
        if (fprintf(fp, "\n") < 0) note_file_error();
    }
}

// An input half is ready: store it, then count overruns.
static void dbevt_handler(int event, void* arg) {
    const AiParam* r = static_cast<const AiParam*>(arg);
    struct timeval tv;
    // tz belongs to the output callback, which may run at the same moment.
    gettimeofday(&tv, nullptr);
    printf("\nAI_DB: evt_%hd|cardtype_%hd|cardid_%hd\n", static_cast<short>(event),
           static_cast<short>(r->card_type), static_cast<short>(r->card));
    printf("current time for AIDBF is: %lld.%06ld sec, ", static_cast<long long>(tv.tv_sec),
           static_cast<long>(tv.tv_usec));
    uint32_t half_ready = 0, stopped = 0;
    PRL_AI_AsyncDblBufferHalfReady(card, &half_ready, &stopped);
    // Once the file cannot be written, nothing more is stored or counted.
    if (file_error == 0) write_buffer_to_file();
    PRL_AI_AsyncDblBufferHandled(card);
    actBuf = actBuf == 0 ? 1 : 0;
    if (file_error == 0) count += read_count;
    uint16_t overrun = 0;
    PRL_AI_AsyncDblBufferOverrun(card, PRL_DB_OVERRUN_QUERY, &overrun);
    if (overrun != 0) {
        ++t;
        PRL_AI_AsyncDblBufferOverrun(card, PRL_DB_OVERRUN_RESET, &overrun);
    }
    printf("overrun:%lld, count: %lld\n\n", t, count);
}

static void evt_handler(int, void*) { printf("\nai finish\n"); }

// An output half has been played: refill it (the halves come back strictly
// in turn, first buffer first).
static void dbdaevt_handler(int event, void* arg) {
    const AoParam* r = static_cast<const AoParam*>(arg);
    gettimeofday(&tv_end, &tz);
    printf("DA_DB: evt_%hd|cardtype_%hd|cardid_%hd\n", static_cast<short>(event),
           static_cast<short>(r->card_type), static_cast<short>(r->card));
    printf("current time for DADBF is: %lld.%06ld sec, ", static_cast<long long>(tv_end.tv_sec),
           static_cast<long>(tv_end.tv_usec));
    uint32_t half_ready = 0;
    PRL_AO_AsyncDblBufferHalfReady(card, &half_ready);
    switch (buf_index % 4) {
        case 0: memcpy(ao_buf, pattern2, sizeof ao_buf); break;
        case 1: memcpy(ao_buf2, pattern2, sizeof ao_buf2); break;
        case 2: memcpy(ao_buf, pattern1, sizeof ao_buf); break;
        case 3: memcpy(ao_buf2, pattern1, sizeof ao_buf2); break;
    }
    dacount += 4096;
    printf("dacount:%lld\n", dacount);
    ++buf_index;
}

static void daevt_handler(int, void*) { printf("\nda finish\n"); }

int main() {
    int card_number = 0;
    console_start();
    printf(
        "This program inputs data from CH-0 to CH-%d of Petrel#%d in %d Hz by\n"
        "double-buffer mode, and store data to file '%s'. The size of circular\n"
        "buffer is %ld. It will not stop until you press a key.\n\n",
        channel, card_number, 1000, file_name, static_cast<long>(read_count));
    uint16_t type = select_card_type(12, 1);
    int answer = 0;
    while (answer < 12 && CardType12[answer] != type) ++answer;
    multi = answer >= 3 ? 1 : 0;
    card_number = input_card_number(true, 0);

    fp = fopen(file_name, "w+b");
    if (!fp) return kDataFileStatus;
    if (fprintf(fp, " ContScanChannels with Double Buffer Transfer \n\n\n") < 0 ||
        fprintf(fp, "CH0   CH1   CH2   CH3 \n======================\n") < 0)
        note_file_error();

    int16_t handle = register_card_or_report(type, card_number, "Register_Card error=%d\n");
    if (handle < 0) return -1;
    card = static_cast<uint16_t>(handle);

    AiParam aiparam = {.card = card,
                       .card_type = type,
                       .channels = static_cast<uint16_t>(channel + 1),
                       .count = static_cast<uint32_t>(read_count)};
    aoparam = {.card = card,
               .card_type = type,
               .count = 4096,
               .interval = static_cast<uint32_t>(samp_intrv)};

    PRL_AI_CH_Config(card, PRL_ALL_CHANNELS, range);
    PRL_Status err = PRL_AI_Config(card, 0, 0, 0, 0, 0, 1);
    if (err != 0) exit(call_failed("PRL_AI_Config error=%d", err, 1, card));
    err = PRL_AI_AsyncDblBufferMode(card, 1);
    if (err != 0) return call_failed("PRL_AI_DblBufferMode error=%d", err, -3, card);

    build_sine_table(pattern1, 4096, kFiveDecimalPi);
    build_triangle_table(pattern2);
    memcpy(ao_buf, pattern1, sizeof ao_buf);
    memcpy(ao_buf2, pattern1, sizeof ao_buf2);

    err = PRL_AO_CH_Config(card, 0, PRL_AO_BIPOLAR, PRL_AO_REF_INTERNAL, 10.0);
    if (err != 0) return call_failed("PRL_AO_CH_Config error=%d\n", err, -1, card);
    err = PRL_AO_Config(card, 0, 0, 0, 0, 0, 1);
    if (err != 0) return call_failed("PRL_AO_Config error=%d\n", err, -1, card);
    err = PRL_AO_AsyncDblBufferMode(card, 1);
    if (err != 0) return call_failed("PRL_AO_DblBufferMode error=%d\n", err, -1, card);

    PRL_AI_EventCallBackEx(card, PRL_EVT_INSTALL, PRL_AI_EVT_DBHALF, dbevt_handler, &aiparam);
    PRL_AI_EventCallBackEx(card, PRL_EVT_INSTALL, PRL_AI_EVT_END, evt_handler, &aiparam);
    PRL_AO_EventCallBackEx(card, PRL_EVT_INSTALL, PRL_AO_EVT_DBHALF, dbdaevt_handler, &aoparam);
    PRL_AO_EventCallBackEx(card, PRL_EVT_INSTALL, PRL_AO_EVT_END, daevt_handler, &aoparam);

    uint16_t ai_id = 0;
    err = PRL_AI_ContBufferSetup(card, ai_buf, static_cast<uint32_t>(read_count), &ai_id);
    if (err != 0)
        return call_failed("PRL_AI_ContBufferSetup error=%d for the 1st buffer", err, -2, card);
    PRL_AI_ContBufferSetup(card, ai_buf2, static_cast<uint32_t>(read_count), &ai_id);

    uint16_t ao_id = 0;
    err = PRL_AO_ContBufferSetup(card, ao_buf, 4096, &ao_id);
    if (err != 0)
        return call_failed("PRL_AO_ContBufferSetup error=%d for the 1st buffer\n", err, -1, card);
    err = PRL_AO_ContBufferSetup(card, ao_buf2, 4096, &ao_id);
    if (err != 0) {
        return call_failed_reset("PRL_AO_ContBufferSetup error=%d for the 2nd buffer\n", err, -1,
                                 card, PRL_AO_ContBufferReset);
    }

    buf_index = 0;
    count = 0;
    uint32_t scans = static_cast<uint32_t>(read_count / (channel + 1));
    uint32_t samp = static_cast<uint32_t>(multi ? samp_intrv / (channel + 1) : samp_intrv);
    err = PRL_AI_ContReadMultiChannels(card, channel + 1, chans, ai_id, scans,
                                       static_cast<uint32_t>(samp_intrv), samp, PRL_ASYNCH_OP);
    if (err != 0) return call_failed("PRL_AI_ContScanChannels error=%d", err, -4, card);
    err = PRL_AO_ContWriteChannel(card, 0, ao_id, 4096, 1, static_cast<uint32_t>(samp_intrv),
                                  static_cast<uint16_t>(samp_intrv), PRL_ASYNCH_OP);
    if (err != 0) {
        return call_failed_reset("PRL_AO_ContWriteChannel error=%d\n", err, -1, card,
                                 PRL_AO_ContBufferReset);
    }

    printf("\n\nPress any key to stop input operation.\n");
    getch();

    uint32_t start_pos = 0, remaining = 0;
    if (PRL_AI_AsyncClear(card, &start_pos, &remaining) != 0) {
        printf("PRL_AI_AsyncClear Failed !!!, Ready to system hang !!!\n");
        getch();
    }
    uint32_t da_count = 0;
    if (PRL_AO_AsyncClear(card, &da_count, PRL_AO_STOP_NOW) != 0) {
        printf("PRL_AO_AsyncClear Failed !!!, Ready to system hang !!!\n");
        getch();
    }

    printf("\n\nPress any key to clear.\n");
    getch();

    PRL_AI_EventCallBackEx(card, PRL_EVT_REMOVE, PRL_AI_EVT_DBHALF, NULL, NULL);
    PRL_AI_EventCallBackEx(card, PRL_EVT_REMOVE, PRL_AI_EVT_END, NULL, NULL);
    PRL_AO_EventCallBackEx(card, PRL_EVT_REMOVE, PRL_AO_EVT_DBHALF, NULL, NULL);
    PRL_AO_EventCallBackEx(card, PRL_EVT_REMOVE, PRL_AO_EVT_END, NULL, NULL);
    release_card(card);
    if (fflush(fp) != 0) note_file_error();
    if (fclose(fp) != 0) note_file_error();
    if (file_error != 0) {
        fprintf(stderr, "%s: %s\n", file_name, strerror(file_error));
        return kDataFileStatus;
    }

    printf("\n\n%lld input data are stored in file '%s'.\n", count, file_name);
    printf("\n");
    return 0;
}
