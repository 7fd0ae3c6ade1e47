/* Reads analog input channel 0 of Fulmar card 0 once and prints it in volts. */
#include <stdio.h>
#include <prlio/prlio.h>

/* The name of a status, from the header's list of statuses. */
static const char* status_name(PRL_Status status) {
#define NAME_OF(code, name, meaning) \
    if (status == (code)) return name;
    PRL_STATUS_CODES(NAME_OF)
#undef NAME_OF
    return "an unknown status";
}

int main(void) {
    PRL_Status card = PRL_Register_Card(PRL_CARD_FULMAR, 0);   /* model, card number */
    if (card < 0) {
        fprintf(stderr, "PRL_Register_Card error=%d (%s)\n", card, status_name(card));
        return 1;
    }
    double volts = 0;
    PRL_Status err = PRL_AI_CH_Config(card, 0, PRL_AI_RANGE_BIP_10V);
    if (err == 0) err = PRL_AI_VReadChannel(card, 0, &volts);
    if (err == 0) printf("CH0: %.4f V\n", volts);
    else fprintf(stderr, "reading CH0 failed: %d (%s)\n", err, status_name(err));
    PRL_Release_Card(card);
    return err == 0 ? 0 : 1;
}
