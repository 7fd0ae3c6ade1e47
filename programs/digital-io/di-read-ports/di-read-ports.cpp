// Sets digital ports A, B and C to input and shows what each reads, about three times a second.
//
// A straight program: main makes its library calls in order, top to bottom.
//
// The card is chosen from the 12-row model menu.  Every pass reads the three
// ports into one value variable and shows its low 16 bits; the passes scroll
// until a key is pressed.
#include <unistd.h>
#include <cstdint>
#include <cstdio>

#include "conio/conio.h"
#include "frame/frame.h"
#include "prlio/prlio.h"

// What the three reads of a pass land in, shown after each read.
static uint32_t value = 0;

static const char separator[] = "-------------------------------------------------";

int main() {
    console_start();
    printf("This program inputs data from PA/PB/PC.\n");
    uint16_t type = select_card_type(12);
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(type, number, "Register_Card error=%d");
    if (registered < 0) return -1;
    uint16_t card = static_cast<uint16_t>(registered);

    // Ports A, B and C become inputs.
    for (uint16_t port = PRL_PORT_A; port <= PRL_PORT_C; ++port) {
        PRL_Status err = PRL_DIO_PortConfig(card, port, PRL_DIO_INPUT);
        if (err != 0) return call_failed("PRL_DIO_PortConfig error=%d", err, -1, card);
    }

    static const char* const lines[3] = {" P1A input = 0x%x\n", " P1B input = 0x%x\n",
                                         " P1C input = 0x%x\n"};
    do {
        printf("%s\n", separator);
        for (uint16_t port = PRL_PORT_A; port <= PRL_PORT_C; ++port) {
            PRL_Status err = PRL_DI_ReadPort(card, port, &value);
            if (err != 0) return call_failed("PRL_DI_ReadPort error=%d", err, -1, card);
            printf(lines[port], static_cast<unsigned>(value & 0xffff));
        }
        printf("%s\n", separator);
        printf("\n Press any key to stop...\n");
        usleep(200000);
    } while (!kb_hit());

    release_card(card);
    return 0;
}
