/*
 * Takes one card from registration to release: the row picks the card type and the two readout
 * functions, the shared step waits for a key and calibrates, and the readouts then fill local
 * floats that are printed at once. The calibration step returns no status, so the readouts run and
 * the exit result is 0 even after it has printed a failure.
 */
#include "auto_calibration.h"

#include <cstdio>

#include "conio/conio.h"
#include "frame/frame.h"

static const char kHyphens[] = "------------------------------------------";

// The card must already be registered; it stays registered on return, and releasing it is left to
// the caller.
void run_auto_calibration(uint16_t card) {
    // Output may be line-buffered (the Plover program): the prompt and the
    // waiting line are flushed so that they show while the program waits.
    printf("Press any key to start auto calibration ...");
    fflush(stdout);
    getch();
    printf("\nIt will take few minutes to finish ...");
    fflush(stdout);
    PRL_Status err = PRL_DB_Auto_Calibration_ALL(card);
    if (err != 0) printf("\nAuto Calibration Failed %d.\n", static_cast<int>(err));
    else printf("%s\n", "\nAuto Calibration Finished. ");
    printf("%s\n", "=========================================");
}

int run_fulmar_gannet_calibration(const FulmarGannetRow& row) {
    clear_screen();
    setvbuf(stdout, nullptr, _IONBF, 0);
    printf("%s\n", "This program performs AD and DA auto-calibration");
    int number = input_card_number(false);
    int16_t registered = register_card_or_report(row.card_type, number, "Register_Card error=%d\n");
    // The sign is tested before the cast to unsigned, which would turn -1 into 65535 and hide the
    // failure.
    if (registered < 0) return -1;
    uint16_t card = static_cast<uint16_t>(registered);

    run_auto_calibration(card);

    float gain = 0, bipolar_offset = 0, unipolar_offset = 0, high_gain_offset = 0;
    row.ad_error(0, &gain, &bipolar_offset, &unipolar_offset, &high_gain_offset);
    printf("%s\n", "AD Calibration Data : ");
    printf("%s\n", kHyphens);
    printf("AD Gain error: %4.4f\n", static_cast<double>(gain));
    printf("Bipolar Offset error: %4.4f\n", static_cast<double>(bipolar_offset));
    printf("Unipolar Offset error : %4.4f\n", static_cast<double>(unipolar_offset));
    printf("Hign Gain bipolar Offset error: %4.4f\n", static_cast<double>(high_gain_offset));

    printf("%s\n", kHyphens);
    printf("%s\n", "\nDA Calibration Data : ");
    printf("%s\n", kHyphens);
    // One pair of values serves every DA readout.
    float da_gain = 0, da_offset = 0;
    // Unipolar (0) comes first, with channels 0 and 1, then bipolar (1) with the same two: four
    // readouts, eight lines.
    for (uint16_t polarity = 0; polarity <= 1; ++polarity) {
        const char* name = polarity == 0 ? "Unipolar" : "Bipolar";
        for (uint16_t channel = 0; channel <= 1; ++channel) {
            // Offset goes before gain here, unlike in the AD readout; both are float pointers, so
            // a swap would compile and merely mislabel the figures.
            row.da_error(0, channel, polarity, &da_offset, &da_gain);
            printf("DA %d %s Dain: Gain: %4.4f\n", channel, name, static_cast<double>(da_gain));
            printf("DA %d %s Offset: Off: %4.4f\n", channel, name, static_cast<double>(da_offset));
        }
    }

    release_card(card);
    return 0;
}
