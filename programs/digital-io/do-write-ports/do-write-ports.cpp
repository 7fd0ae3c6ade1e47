// Sets digital ports A, B and C to output and writes one counting value to all three, about three times a second.
//
// A straight program: main makes its library calls in order, top to bottom.
//
// The card is chosen from the 12-row model menu.  Every pass writes the
// counter to the three ports and shows it; the counter then goes up by one,
// from 0xff back to 0, until a key is pressed.
#include <unistd.h>
#include <cstdint>
#include <cstdio>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"

// The value written to all three ports in one pass.
static uint8_t counter = 0;

static const char separator[] = "-------------------------------------------------";

int main() {
    console_start();
    printf("This program outputs data to PA/PB/PC.\n");
    uint16_t type = select_card_type(12);
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(type, number, "Register_Card error=%d");
    if (registered < 0) return -1;
    uint16_t card = static_cast<uint16_t>(registered);

    // Ports A, B and C become outputs.
    for (uint16_t port = PRL_PORT_A; port <= PRL_PORT_C; ++port) {
        PRL_Status err = PRL_DIO_PortConfig(card, port, PRL_DIO_OUTPUT);
        if (err != 0) return call_failed("PRL_DIO_PortConfig error=%d", err, -1, card);
    }

    static const char* const lines[3] = {" P1A output = 0x%x\n", " P1B output = 0x%x\n",
                                         " P1C output = 0x%x\n"};
    for (;;) {
        printf("%s\n", separator);
        for (uint16_t port = PRL_PORT_A; port <= PRL_PORT_C; ++port) {
            PRL_Status err = PRL_DO_WritePort(card, port, counter);
            if (err != 0) return call_failed("PRL_DO_WritePort error=%d", err, -1, card);
            printf(lines[port], static_cast<unsigned>(counter));
        }
        printf("%s\n", separator);
        printf("\n Press any key to stop...\n");
        usleep(200000);
        if (kb_hit()) break;
        ++counter;  // wraps from 0xff to 0
    }

    release_card(card);
    return 0;
}
