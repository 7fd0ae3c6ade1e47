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

// The raw mode of a key read that is not getch or kb_hit (the frame's
// guarded wait).  begin_raw_read switches standard input to raw mode with
// the given minimum count and time, as getch and kb_hit do; every Ok is
// matched by one end_raw_read, which puts the terminal's normal settings
// back once no other read runs.  NotATerminal and SetFailed leave the
// terminal as it was (SetFailed with errno set).
enum class RawStart { Ok, NotATerminal, SetFailed };
RawStart begin_raw_read(cc_t vmin, cc_t vtime);
void end_raw_read();
