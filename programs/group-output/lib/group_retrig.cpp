#include "group_retrig.h"

#include <unistd.h>
#include <cstdio>
#include <cstring>

#include "conio/conio.h"
#include "frame/frame.h"
#include "group_tables.h"
#include "prlio/prlio.h"

// Shared by main and the callback.
static uint32_t out_count = 4096;   // codes in the buffer
static uint32_t samp_intrv = 4000;  // update interval of the start call, in ticks
static uint16_t ao_buf[4096];       // sine, played on every trigger
static uint16_t j = 0;              // triggers so far
static uint32_t count1 = 0;         // updates reported by the clear
static uint16_t param[7];           // record handed back to the callback

static void evt_handler_trg(int evt, void* arg) {
    const uint16_t* record = static_cast<const uint16_t*>(arg);
    printf("trgevt_%hd|cardtype_%hd|cardid_%hd\n", static_cast<short>(evt),
           static_cast<short>(record[1]), static_cast<short>(record[0]));
    // The count is printed before it is raised, so it tells how many triggers came before this
    // one.
    printf("trigger cnt: %ld\n", static_cast<long>(static_cast<int16_t>(j)));
    ++j;
}

int run_group_retrig(const GroupRetrig& row) {
    console_start();
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(row.card_type, number, row.register_failure);
    if (registered < 0) return -1;
    uint16_t card = static_cast<uint16_t>(registered);
    const uint16_t channels[2] = {0, row.second_channel};

    group_tables::sine_add_after(ao_buf, out_count, 0.001953125);

    PRL_Status err = PRL_AO_CH_Config(card, channels[0], PRL_AO_BIPOLAR, PRL_AO_REF_INTERNAL, 10.0);
    if (err != 0) return call_failed("PRL_AO_CH_Config#0 error=%d\n", err, -1, card);
    err = PRL_AO_CH_Config(card, channels[1], PRL_AO_BIPOLAR, PRL_AO_REF_INTERNAL, 10.0);
    if (err != 0) return call_failed("PRL_AO_CH_Config#4 error=%d\n", err, -1, card);
    err = PRL_AO_Group_Setup(card, row.group, 2, channels);
    if (err != 0) return call_failed("PRL_AO_Group_Setup error=%d\n", err, -1, card);
    err = PRL_AO_Config(card, row.group, PRL_AO_TRG_RETRIG | PRL_AO_TRGSRC_EXTD, 0, 0, 0, 0);
    if (err != 0) return call_failed("PRL_AO_Config#DA_Group_AB error=%d\n", err, -1, card);
    const uint32_t half = out_count / 2;
    param[0] = card;
    param[1] = row.card_type;
    param[2] = 0;
    memcpy(&param[3], &half, sizeof half);
    memcpy(&param[5], &samp_intrv, sizeof samp_intrv);
    err = PRL_AO_EventCallBackEx(card, PRL_EVT_INSTALL, row.trigger_event, evt_handler_trg, param);
    if (err != 0) report_status("PRL_AO_EventCallBack failed error=%d", err);
    uint16_t buffer_id = 0;
    err = PRL_AO_ContBufferSetup(card, ao_buf, out_count, &buffer_id);
    if (err != 0)
        return call_failed("PRL_AO_ContBufferSetup error=%d for the 1st buffer\n", err, -1, card);
    err = PRL_AO_Group_WFM_Start(card, row.group, buffer_id, 0, out_count / 2, 2, samp_intrv,
                                 PRL_AO_GROUP_START);
    if (err != 0) {
        return call_failed_reset("PRL_AO_Group_WFM_Start Error %d \n", err, -1, card,
                                 PRL_AO_ContBufferReset);
    }
    j = 0;
    printf("\n\nPress any key to stop input operation.");
    printf("\n\nData count : \n");
    getch();

    PRL_AO_Group_WFM_AsyncClear(card, row.group, &count1, PRL_AO_STOP_NOW);
    usleep(1000);
    err = PRL_AO_EventCallBackEx(card, PRL_EVT_REMOVE, row.trigger_event, nullptr, nullptr);
    if (err != 0) report_status("PRL_AO_EventCallBack failed error=%d", err);
    PRL_AO_ContBufferReset(card);
    release_card(card);
    pause_before_exit(2);
    return 0;
}
