// Cards held machine-wide.  A real card is registered by one process at a
// time; so is a simulated one: a registration claims its card (model and
// number) for the process with an advisory lock on a file of the user's
// runtime directory, and the release gives the claim back.  The kernel drops
// the lock when the process ends, however it ends, so a claim never outlives
// its process.
//
// Where the claims are kept: $XDG_RUNTIME_DIR/prlio when that variable names
// a directory of the user's own, else /tmp/prlio-<uid>.  The directory is
// made private (0700); one that is not the user's own, or that others may
// write to, is not used.  Where no such directory can be had, or a claim file
// cannot be opened, cards are claimed for the process only, and the library
// says so once on standard error.
#pragma once

#include <cstdint>

namespace cardsim {

// Claims card `number` of model `type` for this process: 0, or
// PRL_ERR_CARD_IN_USE when another process holds it.  Called under the
// registry's lock, after the process's own cards were looked at.
int16_t claim_card(uint16_t type, uint16_t number);

// Gives the claim of a card back (nothing when it has none).
void unclaim_card(uint16_t type, uint16_t number);

// The directory the claims are kept in ("" when none could be had); made on
// first use.
const char* claims_directory();

}  // namespace cardsim
