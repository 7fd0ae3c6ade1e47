// Plays sine and triangle halves on DA0 and DA1 without end, refilling each half as it is played, until a key.
#include "dbuf_output.h"
#include "wave_tables.h"

int main() {
    const DbufOutput row = {
        true,
        0,
        "This program demonstrates Double Buffered DA\n",
        kFiveDecimalPi,
        true,
        "count: %ld\r",
        true,
        true,
        -1,  // output configuration failed
        -1,  // double-buffer mode failed
        -1,  // a buffer setup failed
        -1,  // the start failed
        1,
    };
    return run_dbuf_output(row);
}
