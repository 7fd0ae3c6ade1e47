// Plays sine and triangle halves on one output of a Fulmar card without end, refilling each half as it is played.
#include <numbers>

#include "dbuf_output.h"
#include "prlio/prlio.h"

int main() {
    const DbufOutput row = {
        false,
        PRL_CARD_FULMAR,
        nullptr,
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
