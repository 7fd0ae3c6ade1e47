// Writes each voltage typed by the user to analog output DA0, as a code and as volts.
//
// Runs on the one-point output design: this file gives its row of differences,
// and run_point_output in lib/point_output.cpp makes the library calls.
//
// The program converts the voltage to a 12-bit code itself and writes the
// code; right after, it hands the same voltage to the library's own
// conversion.  Only the code write is checked.
#include <cstdio>

#include "frame/frame.h"
#include "point_output.h"
#include "prlio/prlio.h"

static bool write_da0(uint16_t card, float volts, int32_t code) {
    uint16_t da0 = static_cast<uint16_t>(code);
    PRL_Status err = PRL_AO_WriteChannel(card, 0, da0);
    PRL_AO_VWriteChannel(card, 0, static_cast<double>(volts));
    if (err != 0) return call_failed("PRL_AO_WriteChannel error=%d", err, false);
    return true;
}

int main() {
    const PointOutput row = {
        .banner = "This program outputs data to DA0.",
        .config_channel = 0,
        .write = write_da0,
        .result_format = " Output Voltage : %f V (0x%x) ",
        .code_shown_signed = false,
        .quit_status = -1,
    };
    return run_point_output(row);
}
