// Runs the auto-calibration of a Kestrel or Lapwing card and shows its calibration errors in three pages.
//
// A straight program: main calls run_auto_calibration
// (lib/auto_calibration.cpp) for the start key, the calibration call and its
// message, and makes its other library calls itself, in order, top to bottom.
//
// Standard output keeps its line buffering; every prompt before a key wait
// is flushed so that it shows.
#include <cstdio>
#include <cstdlib>

#include "auto_calibration.h"
#include "conio/conio.h"
#include "frame/frame.h"

static const char kHyphens[] = "------------------------------------------";

// The analog outputs of the model, from the interface's list of models.
static int output_channels(uint16_t type) {
#define OUTPUTS_OF(code, name, family, inputs, outputs, groups) \
    if (type == (code)) return outputs;
    PRL_CARD_MODELS(OUTPUTS_OF)
#undef OUTPUTS_OF
    return 0;
}

// Waits for one key after a prompt without line end.
static void key_after(const char* prompt) {
    printf("%s", prompt);
    fflush(stdout);
    getch();
}

int main() {
    printf("%s\n", "This program performs AD and DA auto-calibration");
    uint16_t type = select_plover_model(PloverRule::OneSelectsLapwing);
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(type, number, "Register_Card error=%d\n");
    if (registered < 0) exit(1);
    uint16_t card = static_cast<uint16_t>(registered);
    const int channels = output_channels(type);

    run_auto_calibration(card);

    float gain = 0, offset = 0;
    printf("%s\n", "AD Calibration Data : ");
    printf("%s\n", kHyphens);
    Plover_Acquire_AD_Error(0, 0, &gain, &offset);
    printf("AD 0 Unipolar Gain error: %4.4f\n", static_cast<double>(gain));
    printf("AD 0 Unipolar Offset error: %4.4f\n", static_cast<double>(offset));
    Plover_Acquire_AD_Error(0, 1, &gain, &offset);
    printf("AD 1 Bipolar Gain error: %4.4f\n", static_cast<double>(gain));
    printf("AD 1 Bipolar Offset error: %4.4f\n", static_cast<double>(offset));

    printf("\n");
    key_after("Press any key to show DA calibration Data...");
    printf("%s\n", "\n------------------------------------------");
    printf("%s\n", "DA Calibration Unipolar Data : ");
    printf("%s\n", kHyphens);
    for (int i = 0; i < channels; ++i) {
        Plover_Acquire_DA_Error(0, static_cast<uint16_t>(i), 0, &gain, &offset);
        printf("DA %d Unipolar Gain error: Gain: %4.4f\n", i, static_cast<double>(gain));
        printf("DA %d Unipolar Offset error: Off: %4.4f\n", i, static_cast<double>(offset));
    }

    key_after("\nPress any key to show DA Calibration Bipolar Data...");
    printf("%s\n", "\n------------------------------------------");
    printf("%s\n", "DA Calibration Bipolar Data : ");
    printf("%s\n", kHyphens);
    for (int i = 0; i < channels; ++i) {
        Plover_Acquire_DA_Error(0, static_cast<uint16_t>(i), 1, &gain, &offset);
        printf("DA %d Bipolar Dain error: Gain: %4.4f\n", i, static_cast<double>(gain));
        printf("DA %d Bipolar Offset error: Off: %4.4f\n", i, static_cast<double>(offset));
    }

    release_card(card);
    return 0;
}
