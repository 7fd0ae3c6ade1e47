// Card registration and release.
#include "cardsim/api.h"

using namespace cardsim;

extern "C" {

PRL_Status PRL_Register_Card(uint16_t cardType, uint16_t cardNumber) {
    return entry(
        __func__, [&] { return register_card(cardType, cardNumber); }, cardType, cardNumber);
}

// Goes straight to release_card and not through with_card, so an unknown handle is left for
// release_card to answer.
PRL_Status PRL_Release_Card(uint16_t card) {
    return entry(
        __func__, [&] { return release_card(card); }, card);
}

}  // extern "C"
