// The four shapes that the two four-shape programs play, one 4096-code table
// per channel: the fast sine and the triangle on Kestrel, and on Lapwing also
// the square and the slow sine.  Both programs show the same banner.
#pragma once

#include <cstdint>

// The banner of the four-shape programs.
void four_shapes_banner();

// Fills the tables and returns the list of per-channel tables handed to
// PRL_AO_ContBufferComposeAll: two on Kestrel, four on Lapwing (the last two
// entries are null on Kestrel).
const uint16_t* const* four_shapes(bool lapwing);
