// Keyboard helpers of the console programs: one key read straight from the
// terminal, without echo and without waiting for a line end.
#pragma once

#include <termios.h>

// Waits until one key arrives and returns its byte (0 to 255).  Ends the
// program with status 1 to 5 when the terminal cannot be used (see conio.cpp).
int getch();

// Waits at most 0.1 s for one key; 1 if a key came (the key is consumed and
// lost), 0 if none.
int kb_hit();

// Writes the saved terminal attributes back, discarding pending input.
void restore(const struct termios* saved);
