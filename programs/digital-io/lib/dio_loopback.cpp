#include "dio_loopback.h"

#include <unistd.h>
#include <cstdio>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"

namespace {

const char kShortRule[] = " ******************************************************";  // 54
const char kLongRule[] = " *******************************************************";  // 55

}  // namespace

int run_dio_loopback(const DioLoopback& row) {
    console_start();
    printf("%s\n", kShortRule);
    printf("%s\n", row.title);
    printf(" Connect Port A to Port B , Port C_Low to Port C_High \n");
    uint16_t type = row.card_type;
    if (type != 0) {
        printf("%s\n\n", kLongRule);
    } else {
        // The asterisk rules take the place of the menu's dash lines.
        char top[sizeof kLongRule + 1];
        char bottom[sizeof kLongRule + 2];
        snprintf(top, sizeof top, "%s\n", kLongRule);
        snprintf(bottom, sizeof bottom, "%s\n\n", kLongRule);
        type = select_card_type(12, std::nullopt, top, bottom);
    }
    int number = input_card_number(row.prefixes);
    int16_t registered = register_card_or_report(type, number, row.register_failure);
    if (registered < 0) return -1;
    uint16_t card = static_cast<uint16_t>(registered);

    // Port A output, port B input, lower half of C output, upper half input.
    // The test shows what comes back; a failed call shows in the columns.
    PRL_DIO_PortConfig(card, PRL_PORT_A, PRL_DIO_OUTPUT);
    PRL_DIO_PortConfig(card, PRL_PORT_B, PRL_DIO_INPUT);
    PRL_DIO_PortConfig(card, PRL_PORT_CL, PRL_DIO_OUTPUT);
    PRL_DIO_PortConfig(card, PRL_PORT_CH, PRL_DIO_INPUT);

    printf("\n              press any key to terminate program .....\n\n");
    printf(" Port A      Port B      Port CL      Port CH \n");
    printf(" -------------------------------------------- \n\n");

    uint8_t out_a = 0;    // the counter written to port A
    uint32_t out_cl = 0;  // its low four bits, written to the lower half of C
    uint32_t in_b = 0;    // what port B reads
    uint32_t in_ch = 0;   // what the upper half of C reads
    do {
        PRL_DO_WritePort(card, PRL_PORT_A, out_a);
        PRL_DO_WritePort(card, PRL_PORT_CL, out_cl);
        usleep(1000);
        PRL_DI_ReadPort(card, PRL_PORT_B, &in_b);
        PRL_DI_ReadPort(card, PRL_PORT_CH, &in_ch);
        printf("\r %06lx       %06lx       %06lx        %06lx  ", static_cast<unsigned long>(out_a),
               static_cast<unsigned long>(in_b), static_cast<unsigned long>(out_cl),
               static_cast<unsigned long>(in_ch));
        ++out_a;  // wraps from 0xff to 0
        out_cl = out_a % 16;
    } while (!kb_hit());

    release_card(card);
    printf("\n");
    return 0;
}
