#include "group_dbuf.h"

#include <cstdio>
#include <cstring>

#include "conio/conio.h"
#include "frame/frame.h"
#include "group_tables.h"
#include "prlio/prlio.h"

// Shared by main and the callbacks.
static uint32_t out_count = 4096;   // codes per buffer and per table
static uint32_t samp_intrv = 4000;  // update interval of the start call, in ticks
static uint16_t pattern1[4096];     // sine
static uint16_t pattern2[4096];     // triangle
static uint16_t ao_buf[4096];       // first output buffer
static uint16_t ao_buf2[4096];      // second output buffer
static uint16_t j = 0;              // refills so far; j modulo 4 picks the next copy
static long long count = 0;         // codes refilled so far
static uint32_t count1 = 0;         // updates reported by the clear
// Layout: word 0 card, word 1 card type, word 2 zero, words 3 and 4 the 32-bit updates per buffer,
// words 5 and 6 the 32-bit interval. It is static because the callbacks read it through their
// argument after installation.
static uint16_t param[7];           // record handed back to the extended callbacks

// Copies the next waveform into the buffer just played: the buffers are
// refilled in turn and the shape changes every two refills.
static void refill() {
    // Even values of j refill ao_buf and odd ones ao_buf2, matching the order in which the buffers
    // are played. Both start as sine, so j = 0 and 1 bring in the triangle and j = 2 and 3 the
    // sine again: the output runs sine, sine, triangle, triangle, sine and so on. The caller must
    // raise j once after each call, or the next copy goes to the wrong buffer.
    switch (j % 4) {
        case 0: memcpy(ao_buf, pattern2, out_count * sizeof(uint16_t)); break;
        case 1: memcpy(ao_buf2, pattern2, out_count * sizeof(uint16_t)); break;
        case 2: memcpy(ao_buf, pattern1, out_count * sizeof(uint16_t)); break;
        case 3: memcpy(ao_buf2, pattern1, out_count * sizeof(uint16_t)); break;
    }
    // Counts codes of both channels together: one refill adds 4096, which is 2048 per channel.
    count += out_count;
}

static void signal_handler(int) {
    refill();
    printf("%lld\r", count);
    ++j;
}

static void signal_handler2(int) { printf("\nFinish A\n"); }

static void signal_handler3(int) { printf("\nFinish B\n"); }

static void evt_handler_a(int evt, void* arg) {
    const uint16_t* record = static_cast<const uint16_t*>(arg);
    printf("\nfinish A: evt_%hd|cardtype_%hd|cardid_%hd\n", static_cast<short>(evt),
           static_cast<short>(record[1]), static_cast<short>(record[0]));
}

static void evt_handler_db(int evt, void* arg) {
    const uint16_t* record = static_cast<const uint16_t*>(arg);
    refill();
    printf("db: evt_%hd|cardtype_%hd|cardid_%hd_count_%lld\n", static_cast<short>(evt),
           static_cast<short>(record[1]), static_cast<short>(record[0]), count);
    ++j;
}

int run_group_dbuf(const GroupDbuf& row) {
    console_start();
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(row.card_type, number, row.register_failure);
    if (registered < 0) return -1;
    uint16_t card = static_cast<uint16_t>(registered);
    const uint16_t channels[2] = {0, row.second_channel};

    group_tables::sine_add_after(pattern1, out_count, 0.001953125);
    group_tables::triangle(pattern2, out_count);
    memcpy(ao_buf, pattern1, out_count * sizeof(uint16_t));
    memcpy(ao_buf2, pattern1, out_count * sizeof(uint16_t));

    PRL_Status err = PRL_AO_CH_Config(card, channels[0], PRL_AO_BIPOLAR, PRL_AO_REF_INTERNAL, 10.0);
    if (err != 0) return call_failed("PRL_AO_CH_Config#0 error=%d\n", err, -1, card);
    err = PRL_AO_CH_Config(card, channels[1], PRL_AO_BIPOLAR, PRL_AO_REF_INTERNAL, 10.0);
    if (err != 0) return call_failed("PRL_AO_CH_Config#4 error=%d\n", err, -1, card);
    err = PRL_AO_Group_Setup(card, row.group, 2, channels);
    if (err != 0) return call_failed("PRL_AO_Group_Setup error=%d\n", err, -1, card);
    err = PRL_AO_Config(card, row.group, 0, 0, 0, 0, 0);
    if (err != 0) return call_failed("PRL_AO_Config#DA_Group_AB error=%d\n", err, -1, card);
    err = PRL_AO_AsyncDblBufferMode(card, 1);
    if (err != 0) return call_failed("PRL_AO_AsyncDblBufferMode error=%d\n", err, -1, card);
    if (row.form == CallbackForm::Plain) {
        err = PRL_AO_EventCallBack(card, PRL_EVT_INSTALL, PRL_AO_EVT_END, signal_handler2);
        if (err != 0) report_status("PRL_AO_EventCallBack failed error=%d", err);
        err = PRL_AO_EventCallBack(card, PRL_EVT_INSTALL, PRL_AO_EVT_DBHALF, signal_handler);
        if (err != 0) report_status("PRL_AO_EventCallBack failed error=%d", err);
        err = PRL_AO_EventCallBack(card, PRL_EVT_INSTALL, PRL_AO_EVT_END_B, signal_handler3);
        if (err != 0) report_status("PRL_AO_EventCallBack failed error=%d", err);
    }
    uint16_t buffer_id = 0;
    uint16_t buffer_id2 = 0;
    err = PRL_AO_ContBufferSetup(card, ao_buf, out_count, &buffer_id);
    if (err != 0)
        return call_failed("PRL_AO_ContBufferSetup error=%d for the 1st buffer\n", err, -1, card);
    err = PRL_AO_ContBufferSetup(card, ao_buf2, out_count, &buffer_id2);
    if (err != 0) {
        return call_failed_reset("PRL_AO_ContBufferSetup error=%d for the 2nd buffer\n", err, -1,
                                 card, PRL_AO_ContBufferReset);
    }
    if (row.form == CallbackForm::Extended) {
        const uint32_t half = out_count / 2;
        param[0] = card;
        param[1] = row.card_type;
        param[2] = 0;
        memcpy(&param[3], &half, sizeof half);
        memcpy(&param[5], &samp_intrv, sizeof samp_intrv);
        err = PRL_AO_EventCallBackEx(card, PRL_EVT_INSTALL, PRL_AO_EVT_END, evt_handler_a, param);
        if (err != 0) report_status("PRL_AO_EventCallBack failed error=%d", err);
        err =
            PRL_AO_EventCallBackEx(card, PRL_EVT_INSTALL, PRL_AO_EVT_DBHALF, evt_handler_db, param);
        if (err != 0) report_status("PRL_AO_EventCallBack failed error=%d", err);
    }
    err = PRL_AO_Group_WFM_Start(card, row.group, buffer_id, buffer_id2, out_count / 2, 0,
                                 samp_intrv, PRL_AO_GROUP_START);
    if (err != 0) {
        return call_failed_reset("PRL_AO_Group_WFM_Start Error %d \n", err, -1, card,
                                 PRL_AO_ContBufferReset);
    }
    j = 0;
    printf("\n\nPress any key to stop input operation.");
    printf("\n\nData count : \n");
    getch();

    PRL_AO_Group_WFM_AsyncClear(card, row.group, &count1, PRL_AO_STOP_NOW);
    if (row.form == CallbackForm::Plain) {
        err = PRL_AO_EventCallBack(card, PRL_EVT_REMOVE, PRL_AO_EVT_END, nullptr);
        if (err != 0) report_status("PRL_AO_EventCallBack failed error=%d", err);
        err = PRL_AO_EventCallBack(card, PRL_EVT_REMOVE, PRL_AO_EVT_DBHALF, nullptr);
        if (err != 0) report_status("PRL_AO_EventCallBack failed error=%d", err);
        err = PRL_AO_EventCallBack(card, PRL_EVT_REMOVE, PRL_AO_EVT_END_B, nullptr);
        if (err != 0) report_status("PRL_AO_EventCallBack failed error=%d", err);
    } else {
        err = PRL_AO_EventCallBackEx(card, PRL_EVT_REMOVE, PRL_AO_EVT_END, nullptr, nullptr);
        if (err != 0) report_status("PRL_AO_EventCallBack failed error=%d", err);
        err = PRL_AO_EventCallBackEx(card, PRL_EVT_REMOVE, PRL_AO_EVT_DBHALF, nullptr, nullptr);
        if (err != 0) report_status("PRL_AO_EventCallBack failed error=%d", err);
    }
    PRL_AO_ContBufferReset(card);
    release_card(card);
    pause_before_exit(2);
    return 0;
}
