// Writes each voltage typed by the user to analog outputs DA0 and DA1 in one simultaneous update.
//
// Runs on the one-point output design: this file gives its row of differences,
// and run_point_output in lib/point_output.cpp makes the library calls.
//
// One configuration call prepares every output; each write sets DA0 and DA1
// at the same instant to the same code.
#include <cstdio>

#include "frame/frame.h"
#include "point_output.h"
#include "prlio/prlio.h"

static bool write_da0_da1(uint16_t card, float, int32_t code) {
    int16_t codes[2];
    codes[0] = static_cast<int16_t>(code);
    codes[1] = static_cast<int16_t>(code);
    PRL_Status err = PRL_AO_SimuWriteChannel(card, 2, codes);
    if (err != 0) return call_failed("PRL_AO_SimuWriteChannel error=%d", err, false);
    return true;
}

int main() {
    const PointOutput row = {
        .banner = "This program outputs data to DA0 and DA1",
        .config_channel = PRL_ALL_CHANNELS,
        .write = write_da0_da1,
        .result_format = " DA0/DA1 Output Voltage : %f V (0x%x) ",
        .code_shown_signed = true,
        .quit_status = 0,
    };
    return run_point_output(row);
}
