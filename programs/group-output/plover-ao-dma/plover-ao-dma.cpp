// Plays a sine on channel 4 of a Kestrel/Lapwing by DMA until a key is pressed; a callback announces the end of the data.
//
// A straight program: main makes its library calls in order, top to bottom, and
// the event handlers above it make theirs as the events come; the sine table
// comes from group_tables::sine_per_thousand (lib/group_tables.h).
//
// Channel 4 is group B: the card raises PRL_AO_EVT_END_B when the group has
// played its 10000 codes, and signal_handler writes its line then.  Kestrel has no
// channel 4, so there the channel configuration fails.
#include <cstdio>
#include <cstdlib>

#include "conio/conio.h"
#include "frame/frame.h"
#include "group_tables.h"
#include "prlio/prlio.h"

static uint32_t data_size = 20000;  // codes in the buffer
static uint16_t AO_buf[20000];      // ten-period sine
static uint32_t count = 0;          // updates reported by the clear

static void signal_handler(int) { printf(" Press any key to end data output \n"); }

int main() {
    console_start();
    printf(
        "This program outputs data from AO CH-0 of Kestrel/Lapwing in %d Hz.\n"
        "The size of buffer is %ld. The iteration is 2.\n\n"
        "Press any key to start the operation.\n",
        100000, static_cast<long>(data_size));
    uint16_t type = select_plover_model(PloverRule::ZeroSelectsKestrel);
    int number = input_card_number(false);
    int16_t registered =
        register_card_or_report(type, number, "Error %d trying to open Kestrel/Lapwing\n");
    if (registered < 0) exit(1);
    uint16_t card = static_cast<uint16_t>(registered);
    const uint16_t channels[1] = {4};

    PRL_Status err = PRL_AO_CH_Config(card, 4, PRL_AO_BIPOLAR, PRL_AO_REF_INTERNAL, 10.0);
    if (err != 0) return call_failed(" PRL_AO_CH_Config Error %d\n", err, -1, card);
    err = PRL_AO_Group_Setup(card, PRL_AO_GROUP_B, 1, channels);
    if (err != 0) return call_failed(" PRL_AO_Group_Setup Error %d\n", err, -1, card);
    err = PRL_AO_Config(card, PRL_AO_GROUP_B, 0, 0, 0, 0, 0);
    if (err != 0) return call_failed(" PRL_AO_Config Error %d\n", err, -1, card);
    group_tables::sine_per_thousand(AO_buf, data_size);
    err = PRL_AO_EventCallBack(card, PRL_EVT_INSTALL, PRL_AO_EVT_END_B, signal_handler);
    if (err != 0) printf("PRL_AO_EventCallBack failed error=%d", err);
    uint16_t buffer_id = 0;
    err = PRL_AO_ContBufferSetup(card, AO_buf, data_size, &buffer_id);
    if (err != 0) return call_failed(" PRL_AO_ContBufferSetup Error %d\n", err, -1, card);
    err = PRL_AO_Group_WFM_Start(card, PRL_AO_GROUP_B, buffer_id, 0, data_size >> 1, 1, 400,
                                 PRL_AO_GROUP_START);
    if (err != 0) {
        return call_failed_reset("PRL_AO_Group_WFM_Start Error %d \n", err, -1, card,
                                 PRL_AO_ContBufferReset);
    }
    getch();

    PRL_AO_Group_WFM_AsyncClear(card, PRL_AO_GROUP_B, &count, PRL_AO_STOP_NOW);
    err = PRL_AO_EventCallBack(card, PRL_EVT_REMOVE, PRL_AO_EVT_END_B, nullptr);
    if (err != 0) printf("PRL_AO_EventCallBack failed error=%d", err);
    err = PRL_AO_ContBufferReset(card);
    if (err != 0) printf("PRL_AO_ContBufferReset failed error=%d", err);
    release_card(card);
    return 0;
}
