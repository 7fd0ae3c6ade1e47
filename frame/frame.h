// The steps with which every program starts and ends: screen clear, card
// model choice, card number, registration, release and the pause before exit,
// plus the guarded wait that lets a user leave a wait that might never end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "prlio/prlio.h"

// Writes "\33[H\33[J": cursor home, erase to the end of the screen.
void clear_screen();

// Makes standard output unbuffered, then clears the screen.
void console_start();

// The 12-row and 8-row model menus map the number typed to a card-type code;
// each row shows the model's name from the interface's list of models.
extern const uint16_t CardType12[12];
extern const uint16_t CardType8[8];

// Shows the model menu of 12 or 8 rows between two rules (by default lines of
// 44 '-'; `top` and `bottom`, when given, are written in their place as they
// stand) and asks "Please select a card type: ".  Returns the card-type code
// of the answer.  An answer outside the table is asked again; an answer that
// is not a number is consumed and gives `initial` when the program's answer
// has an initial value, or is asked again when it has none.
uint16_t select_card_type(int rows, std::optional<int> initial = std::nullopt,
                          const char* top = nullptr, const char* bottom = nullptr);

// The two-model prompt of the Plover programs.  Under
// OneSelectsLapwing only the answer 1 gives Lapwing (8), every other Kestrel
// (7); under ZeroSelectsKestrel only 0 gives Kestrel, every other Lapwing.
enum class PloverRule { OneSelectsLapwing, ZeroSelectsKestrel };
uint16_t select_plover_model(PloverRule rule, std::optional<int> initial = std::nullopt);

// Asks "Please input a card number: ".  With `prefixes` the number may be
// given in hexadecimal after 0x or in octal after a leading 0.
int input_card_number(bool prefixes, std::optional<int> initial = std::nullopt);

// Throws away the rest of the current input line, the stream's buffered
// part included.
void discard_line();

// What is typed straight on after an answer ("0x10" read with " %d", "2.5V"
// read with " %f") belongs to that answer: the rest of its line is dropped.
// A blank after the answer ends it as usual and stays in the input.
void drop_rest_of_answer();

// Reads one int for a program's own prompt, which the caller has already
// written: with " %i" when `prefixes` is set, " %d" otherwise.  An answer
// that is not a number is consumed; it gives `initial` when there is one,
// otherwise `reprompt` is written again and the number asked again.  What
// is typed straight on after a number ("0x10" read with " %d" gives 0) is
// dropped with the rest of its line.  At the end of input the answer is
// `initial` when there is one; otherwise the program writes "EOF error!" on
// standard error and ends with status 4, as getch does.
// A number outside the range of an int is an answer out of range: `reprompt`
// is written again and the number asked again.
int read_int(bool prefixes, std::optional<int> initial, const char* reprompt);

// Registers card `number` of card type `type`.  A negative result is printed
// with `failure_format` (its one %d) and returned; the caller then ends.
int16_t register_card_or_report(uint16_t type, int number, const char* failure_format);

// Releases the card; its status is not looked at.
void release_card(uint16_t handle);

// Writes `format` with the status of a failed library call (its one %d
// receives the status widened to int), as the program's message gives it.
void report_status(const char* format, PRL_Status status);

// A failed call that ends the program: its message (as report_status), the
// release of `card` where one is given (the program's failure table says
// which failures release it), and `code`, the value main returns.  Each
// failure path is then one line:
//     if (err != 0) return call_failed("PRL_AI_Config error=%d", err, -2, card);
int call_failed(const char* format, PRL_Status status, int code,
                std::optional<uint16_t> card = std::nullopt);

// A failed call after which the program also drops the card's buffer
// registrations: the message (as report_status), then `reset`
// (PRL_AI_ContBufferReset or PRL_AO_ContBufferReset, its status not looked
// at), then the release of `card`, the order of the programs' failure
// tables; `code` is returned.
//     if (err != 0) return call_failed_reset("... error=%d", err, -1, card, PRL_AO_ContBufferReset);
int call_failed_reset(const char* format, PRL_Status status, int code, uint16_t card,
                      PRL_Status (*reset)(uint16_t));

// The pause at the end of the normal path, after the card has been released:
//  1 "\nPress ENTER to exit the program. "      waits for ENTER
//  2 "\nPress ENTER to exit the program.\n"     waits for ENTER
//  3 "\nPress ENTER to exit the program. \n"    waits for ENTER
//  4 "\nPress ENTER to exit the program. "      any key (getch), then a line end
//  5 "\nPress any key to exit the program. "    any key (getch), then a line end
// The ENTER pauses first discard what earlier answers left in the input.
void pause_before_exit(int kind);

// Waits for ENTER typed from now on (what is already in the input is
// discarded first).  Returns at once at the end of input.
void wait_for_enter();

// A wait that might never end (a capture that needs a trigger, a completion
// that needs the card, a measurement that needs a gate signal).  Calls
// `poll` back to back, as the program's own loop would: each poll makes the
// wait's status query (the check, half-ready or completion call), returns
// its status and sets `done` once the awaited end has come.  Meanwhile the
// keyboard is watched without changing the pace of the polls.
//
// WaitResult::Done: the poll said done.  WaitResult::Key: a key was pressed
// first (the key is consumed).  WaitResult::Failed: the status query
// answered with a failure, whose status `*failure` receives; the wait ends
// at once rather than polling a query that cannot say the end has come, and
// the program reports the call with that status as its other failure
// messages do, stops the operation as its normal path would, releases the
// card and ends with the failure status of its start call.  When standard
// input is not a terminal there is no keyboard to watch and only the poll
// ends the wait.
//
// `keys_after`: where no key is to end the wait while the operation can
// still end by itself, the time that may take (run_time_with_margin).
// Until it has passed the keyboard is not looked at and the terminal keeps
// its normal settings, as in any stretch of a program that reads no key;
// what was typed meanwhile is discarded when the watch begins.
enum class WaitResult { Done, Key, Failed };
using WaitPoll = std::function<PRL_Status(bool& done)>;
WaitResult wait_or_key(const WaitPoll& poll, PRL_Status* failure,
                       std::chrono::milliseconds keys_after = std::chrono::milliseconds(0));

// The longest a run of `updates` updates, `interval` ticks of the card's
// 40 MHz timebase apart, may take before it is overdue: twice its own
// length, plus a second for the start and a loaded machine.
std::chrono::milliseconds run_time_with_margin(uint64_t updates, uint32_t interval);

// The status with which every program ends when its data file could not be
// opened or written completely (exit status 246), whoever writes the file:
// the program itself or the card library on its behalf.
constexpr int kDataFileStatus = -10;

// The line a program writes when a key abandoned such a wait, and the status
// with which it then ends (`main` returns it) after releasing the card.
void report_wait_abandoned(const char* what);
constexpr int kAbandonedStatus = -4;
