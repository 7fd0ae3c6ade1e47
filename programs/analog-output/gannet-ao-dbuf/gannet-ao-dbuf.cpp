// Plays sine and triangle halves on one output of a Gannet card without end, refilling each half as it is played.
#include <numbers>

#include "dbuf_output.h"
#include "prlio/prlio.h"

int main() {
    const DbufOutput row = {
        false,
        PRL_CARD_GANNET,
        "This program outputs data from DA%dOUT of Gannet by double-buffer mode.\n\n",
        std::numbers::pi,
        false,
        "%ld\r",
        false,
        false,
        -2,  // output configuration failed
        -3,  // double-buffer mode failed
        -4,  // a buffer setup failed
        -5,  // the start failed
        5,
    };
    return run_dbuf_output(row);
}
