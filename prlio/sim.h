/*
 * sim.h - control of the simulated card from a test in the same process.
 *
 * Only the simulated card library (the libprlio.so of this kit) has these
 * calls; a driver library for real cards has none of them, and prlio.h is
 * the same for both.  A test that includes this header links against the
 * simulated library (or looks the calls up with dlsym and goes without them
 * when they are missing).  The header is valid C (C99 and later) and C++.
 *
 * Every call returns a status of prlio.h: PRL_NO_ERROR, or a negative
 * PRL_ERR_ code.  A failing call leaves one line of text saying why, which
 * PRLSIM_LastError gives back.  The control calls are not traced as card
 * calls, count towards no expectation and are never failed by a fault rule;
 * the call trace notes what they changed in lines that begin with "# ".
 *
 * The world of a test.  PRLSIM_Configure loads a configuration from TOML
 * text, the same keys as the file PRLIO_SIM_CONFIG names, read by the same
 * checks, while no card is registered.  Everything follows the new
 * configuration: the installed cards, the signals, the wiring, the trigger,
 * the time scale (from the next registration), the claims, the fault rules
 * (counted from zero) and the expectations (counted from zero; those of the
 * configuration before are dropped unchecked, so ask PRLSIM_Expectations
 * first).  Relative paths in the text (file signals, expected codes) are
 * taken from the current directory.  A text with a problem is refused with
 * PRL_ERR_CONFIG and its one-line message on standard error, and then holds
 * as a bad file does: every registration fails with PRL_ERR_CONFIG until a
 * good configuration or PRLSIM_Reset.  The expectations still checked when
 * the process ends are those of the configuration in force then.
 *
 * The configuration objects replaced stay in memory until the process ends
 * (a thread still reading one must never see it freed); a test suite that
 * loads thousands of configurations with large signal files should keep
 * those files short.
 */
#ifndef PRLIO_SIM_H
#define PRLIO_SIM_H

#include <stddef.h>
#include <stdint.h>

#include "prlio/prlio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the configuration in `toml` (TOML text; "" for the defaults) in
 * place of the one in force.  PRL_ERR_BUSY while a card is registered (and
 * nothing changes); PRL_ERR_CONFIG for a text with a problem (see above);
 * PRL_ERR_NULL_POINTER for a null text.  The messages name the text
 * "PRLSIM_Configure" and the place: "PRLSIM_Configure:3:14: ...". */
PRL_Status PRLSIM_Configure(const char* toml);

/* Goes back to the configuration of the environment (the file
 * PRLIO_SIM_CONFIG names, read again now, or the defaults), dropping the
 * signals set and the fault rules armed since.  PRL_ERR_BUSY while a card is
 * registered; PRL_ERR_CONFIG when that file now has a problem (it then holds
 * as a bad configuration does). */
PRL_Status PRLSIM_Reset(void);

/* Releases every registered card, as PRL_Release_Card would (but untraced
 * and counted by no expectation), so that a test can end with a clean
 * world whatever its program left registered. */
PRL_Status PRLSIM_ReleaseAll(void);

/* Sets what analog inputs see: `toml` is the body of one [[signal]] entry
 * (model, number and channel narrow it; shape, amplitude, offset, frequency,
 * or a file signal with its keys), e.g.
 *     "model = \"Fulmar\"\nchannel = 0\nshape = \"dc\"\noffset = 2.5"
 * checked as the configuration's entries are.  It comes after every rule of
 * the configuration and every rule set before (the last that matches wins),
 * on the cards registered now, from the moment of the call on (samples of a
 * running acquisition taken before it keep the signal they had), and on
 * every later registration, until the next PRLSIM_Configure or
 * PRLSIM_Reset.  PRL_ERR_CONFIG for a body with a problem (message named
 * "PRLSIM_SetSignal"), PRL_ERR_NULL_POINTER for a null text. */
PRL_Status PRLSIM_SetSignal(const char* toml);

/* Arms a fault rule, as a [[fault]] entry does: the call named `call` (a
 * function name of prlio.h) fails with `status` (PRL_ERR_RESOURCE to -1)
 * after `skip` calls that succeed, `count` times (0: every later call).
 * Counted from this moment; it comes after the rules already armed.  An
 * unknown call or a status out of range gives PRL_ERR_INVALID_ARGUMENT. */
PRL_Status PRLSIM_ArmFault(const char* call, PRL_Status status, uint32_t skip, uint32_t count);

/* Drops every fault rule, the configuration's included. */
PRL_Status PRLSIM_ClearFaults(void);

/* The card's simulated time in seconds: on the real clock, since the
 * library was loaded, at the configured time scale; on the virtual clock,
 * as the library has moved it.  A configuration put in force that names the
 * other clock makes it the clock of the process, time going on from where
 * it was, never back. */
PRL_Status PRLSIM_Now(double* seconds);

/* Moves simulated time on by `seconds` (0 or more), as a program thread's
 * wait would: every card stepped in time order on the way, each callback
 * raised returning before time passes its event.  Only the virtual clock
 * can be moved: on the real clock this gives PRL_ERR_NOT_SUPPORTED.  A
 * negative, infinite or NaN value gives PRL_ERR_INVALID_ARGUMENT.  Not from
 * inside a callback. */
PRL_Status PRLSIM_Advance(double seconds);

/* Whether every expectation of the configuration is met so far: `*unmet`
 * is the number of expectations not met (0: all met), and `text` gets
 * their lines, each ended by '\n', as the library writes them at the end of
 * the process:
 *     prlio: PRLSIM_Configure:2:1: expected PRL_AO_WriteChannel(...) ...
 * cut to fit `size` bytes with its terminating NUL.  `*length` (when not
 * NULL) is the length of the whole text, so that a caller can ask again
 * with a buffer large enough.  `text` may be NULL when `size` is 0. */
PRL_Status PRLSIM_Expectations(uint32_t* unmet, char* text, size_t size, size_t* length);

/* The line that says why the last control call of this thread failed, or
 * "" after one that succeeded.  Valid until the thread's next control call. */
const char* PRLSIM_LastError(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PRLIO_SIM_H */
