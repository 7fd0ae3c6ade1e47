/*
 * prlio.h - interface of the Petrel card library (libprlio.so).
 *
 * The Petrel family of PCI data-acquisition cards is driven only through the
 * calls declared here.  Every call but PRL_Register_Card takes the card
 * handle first and returns a signed 16-bit status: 0 for success, one of the
 * negative PRL_ERR_ codes below for failure.  The header is valid C (C99 and
 * later) and C++; all types are fixed-width, so it is the same interface on
 * 32-bit and 64-bit x86.
 *
 * ---------------------------------------------------------------------------
 * General rules of the library
 * ---------------------------------------------------------------------------
 *
 * Handles.  PRL_Register_Card gives out small handles, 0, 1, 2, ... in
 *   registration order within the process, up to 32767 and then round
 *   again from 0, passing over the handles still held.  After
 *   PRL_Release_Card the handle is invalid and every call with it returns
 *   PRL_ERR_INVALID_CARD; it is given out again only after every other
 *   handle has been (32768 registrations later at the soonest), so a stale
 *   handle is refused, not taken for a newer card.  A released card takes
 *   no memory: a program may register and release for ever.  A card may be
 *   held by one registration at a time.
 *
 * Time.  Every interval and delay count is counted in ticks of the card's
 *   40 MHz timebase (PRL_TIMEBASE_HZ) unless its description says otherwise:
 *   an interval of 400 is 10 us, i.e. 100 000 samples a second.
 *
 * Channels.  A channel argument of 0xFFFF (PRL_ALL_CHANNELS) in the channel
 *   configuration calls means every channel of the card.  A channel that the
 *   model does not have gives PRL_ERR_INVALID_CHANNEL.
 *
 *   PRL_CARD_MODELS below lists every model: its card-type code, family,
 *   analog input and output channels and output groups.  The inputs of the
 *   simultaneous family are sampled simultaneously, those of the others
 *   multiplexed.  The Plover family (the Plover pair, Kestrel and Lapwing)
 *   has its outputs in groups of four: group A (0-3), and on a model with
 *   two groups also B (4-7) and the two together, AB (0-7).
 *
 *   Every model has digital ports A, B and C and general-purpose counters 0
 *   and 1.  On a multiplexed model the channels of one scan are converted one
 *   sample interval apart, starting at the beginning of the scan, and a scan
 *   interval shorter than (channels in the scan) x (sample interval) gives
 *   PRL_ERR_INVALID_ARGUMENT.  On a simultaneous-sampling model all channels
 *   of a scan are converted at the same instant and the sample interval is
 *   not used (any value of 1 or more is accepted).  Intervals of 0 give
 *   PRL_ERR_INVALID_ARGUMENT everywhere.
 *
 * Codes.  An analog input code is a signed 16-bit converter code.  In the
 *   bipolar ranges volts = code x full-scale / 32768 (range 1, +-10 V:
 *   volts = code x 10 / 32768; 0x7FFF is 9.9997 V, 0x8000 is -10 V).  In the
 *   unipolar ranges the 16 bits are read as unsigned and volts =
 *   (uint16_t)code x full-scale / 65536.  An analog output code is a 12-bit
 *   code in a 16-bit word: bipolar 0 = -ref, 4095 = +ref; unipolar 0 = 0 V,
 *   4095 = +ref.  The card takes any 16-bit output code: the 16 bits are read
 *   as a signed value, and a negative value drives the output to code 0, a
 *   value above 4095 to code 4095.
 *
 * Buffers.  A program-owned buffer is registered with PRL_AI_ContBufferSetup
 *   or PRL_AO_ContBufferSetup, which return buffer ids 0, 1, 2, ... in
 *   registration order (per card and direction, at most PRL_MAX_BUFFERS).
 *   The library reads or writes the buffer while an operation runs; it must
 *   stay valid until the operation is cleared and the registrations are
 *   reset (PRL_AI_ContBufferReset / PRL_AO_ContBufferReset, the auto-reset of
 *   the configuration calls, or the release of the card).
 *   The single-channel and scan start calls (PRL_AI_Cont..., PRL_AO_ContWrite
 *   ...) take the id of any buffer registered since the last reset and run
 *   from the first registered buffer: out of double-buffer mode that buffer
 *   holds the whole run; in double-buffer mode the first two registered
 *   buffers are the two halves, filled (or played) first buffer first and
 *   then alternately.  The output group calls use the buffers their ids
 *   name.  An id never returned since the last reset gives
 *   PRL_ERR_INVALID_BUFFER; a count larger than the registered size of the
 *   buffer gives PRL_ERR_BUFFER_OVERFLOW.
 *
 * Mode word.  The start calls of analog input and single-channel analog
 *   output end in a mode word: PRL_SYNCH_OP (1) returns when the data are
 *   complete; PRL_ASYNCH_OP (2) returns at once and the operation runs on
 *   until it ends by itself or is cleared with its clear call.  Other values
 *   give PRL_ERR_INVALID_ARGUMENT.  A synchronous run that has not completed
 *   10 s after the time its data need returns PRL_ERR_TIMEOUT (it is then
 *   stopped).  One input and one output operation may run on a card at the
 *   same time (plus one per output group on the Plover pair); a start while
 *   the same direction runs gives PRL_ERR_BUSY.  A check or clear call with
 *   nothing started (or already cleared) gives PRL_ERR_NOT_RUNNING.  An
 *   operation that has ended by itself stays reportable until it is cleared:
 *   its clear call then succeeds and reports its data.
 *
 * Polling.  The check calls (PRL_AI_AsyncCheck, PRL_AI_AsyncDblBufferHalfReady,
 *   PRL_AI_AsyncReTrigNextReady, PRL_AO_AsyncCheck,
 *   PRL_AO_AsyncDblBufferHalfReady, PRL_AO_Group_WFM_AsyncCheck,
 *   PRL_GCTR_Read, PRL_GCTR_Status) may wait a short while when nothing is
 *   due, so that a program that polls them back to back costs little
 *   processor time: never past the moment the next thing they report is due
 *   (so that it is seen well under a millisecond after it happened), and at
 *   most 18 ms when nothing is scheduled.
 *
 * Clocks.  The simulated card runs on one of two clocks, chosen by the
 *   configuration's top-level `clock` key.  "real" (the default): simulated
 *   time runs with the monotonic clock, sped up by `time_scale`.
 *   "virtual": simulated time moves only through the library, so that a run
 *   is as fast as its work and the same every time (`time_scale` is then a
 *   configuration error).  On the virtual clock:
 *   - Every call of a program thread first moves time on by 1 us (its
 *     cost), stepping every card on the way.  A call that would wait or nap
 *     on the real clock (the check and status calls above while their
 *     operation runs and nothing new is there, a synchronous start, the
 *     clear at the end of a pass, an auto-calibration) moves time on to the
 *     next moment something it reports changes instead (a nap at most 18 ms
 *     of simulated time, a wait at most 50 ms, after which it looks again),
 *     and takes no real time for it.
 *   - Time moves from one moment something is due to the next, over every
 *     card, earliest first and, at the same moment, in handle order.  When
 *     an event with a callback installed is raised, its callback runs (on
 *     the library's thread, as always) and returns before time moves on: no
 *     event is merged and no half overrun because the callback took real
 *     time.  A call returns only after the callbacks its time raised have
 *     returned.  A program that falls behind by its own calls (it asks for
 *     halves more slowly than the run makes them) still sees overruns.
 *   - A call made from a callback adds its 1 us only; a wait or nap inside
 *     a callback moves the time on to its end at once, and the other cards
 *     catch up when the callback has returned (a callback never waits for
 *     itself).
 *   - A program sleeping outside the library, or waiting there for a key,
 *     sees the time stand still, unless it has a callback installed: when
 *     no program thread has been inside the library for 10 ms of real time
 *     and something is due on a card with a callback installed, the library
 *     moves time on by itself, from one such moment to the next, as fast as
 *     the callbacks return, until a program thread calls again.  A polling
 *     program with no callback is never moved by the wall clock.
 *   - Deterministic: a program whose threads other than its main thread meet
 *     the library only through callbacks, given the same configuration and
 *     answers, gives the same values, call trace, recording and data files
 *     every run.  Not deterministic: the order of calls of several program
 *     threads (each call holds the time for its length, and which thread
 *     comes first is the system's choice), what a callback-driven program
 *     that sleeps between calls sees of the time moved meanwhile, and keys
 *     typed by a person, which arrive in wall time (which half a key stops
 *     at still depends on the person).
 *   - A callback that blocks until a program thread does something, while
 *     that thread is inside (or about to enter) a library call, blocks both:
 *     the call waits for the callback to return.
 *
 * Threads.  Every call may be made from any thread.  Calls on one card are
 *   serialised inside the library; on the real clock calls on different
 *   cards run at the same time and never wait for each other (each card has
 *   its own lock), while on the virtual clock the calls of program threads
 *   take turns, since each moves the one simulated time (see Clocks).  No
 *   call waits without bound: a call that waits for the card (a synchronous
 *   start, a clear at the end of a pass, an auto-calibration) returns early
 *   when another thread clears that operation (PRL_ERR_NOT_RUNNING) or
 *   releases the card (PRL_ERR_INVALID_CARD or PRL_ERR_NOT_RUNNING).
 *   Releases of one card that meet (from several threads, or from a thread
 *   and a callback of the card) release it once: one returns 0, every other
 *   PRL_ERR_INVALID_CARD.
 *
 * Event callbacks.  PRL_AI_EventCallBackEx, PRL_AO_EventCallBackEx and
 *   PRL_AO_EventCallBack install (mode 1) or remove (mode 0, no function) the
 *   function the library calls when the operation raises an event.
 *   - Callbacks run on a thread of the library's own, one per card, never in
 *     the thread of the program's own flow and never as a signal handler.
 *     Two callbacks of the same card never run at the same time; callbacks
 *     of different cards may.  Events are delivered once each, in the order
 *     they were raised (but see "Keeping up" for a callback far slower than
 *     its events).
 *   - A callback may call any library function of its card, including the
 *     clear of its own operation, the removal of callbacks (its own
 *     included) and the release of the card; such a call does not wait for
 *     the callback that makes it.  A callback may also call the functions
 *     of another card, those that remove, clear and release included: such
 *     a call waits for the other card's running callback as any call does,
 *     unless that callback is itself waiting (directly, or through
 *     callbacks of further cards) for the callback that makes the call;
 *     then it does its work without that wait, so that callbacks calling
 *     each other's cards never deadlock.  The callback not waited for is
 *     then held inside its own call until the calling callback returns.
 *   - After a call that removes a callback, clears its operation or releases
 *     its card has returned, that callback is not running (unless the call
 *     was made from inside it) and will not run again; events still pending
 *     for it are dropped.
 *   - One function is installed per event code and direction; installing
 *     again (in either form) replaces it.  Removing an event that has no
 *     callback succeeds.  Installing with a null function gives
 *     PRL_ERR_NULL_POINTER; an event code the direction does not raise gives
 *     PRL_ERR_INVALID_ARGUMENT.
 *   - The end events are raised when an operation ends by itself (its count
 *     or its re-trigger count is complete); the clear call does not raise
 *     them.
 *
 * Keeping up.  A card raises its events as they happen, whether or not the
 *   program takes them as fast:
 *   - Every event raised waits for its callback in a queue of the card, in
 *     the order raised, and the callback is called once for each: a
 *     callback held up for a while (its output blocked, a loaded machine)
 *     is afterwards called for every half, trigger or end that came
 *     meanwhile.  Every half and every trigger is an event of its own, also
 *     when several of them complete between two steps of the card.
 *   - The queue holds at most 4096 events of one kind (direction and event
 *     code) per card.  An event raised while that many of its kind wait is
 *     merged into the last of them: the callback is called once for all the
 *     merged ones (the call trace notes how many), and events of other kinds
 *     keep their order.  A callback slower than
 *     its events on average therefore falls at most that far behind, and
 *     memory stays bounded whatever the rates.
 *   - The double-buffer calls report what a merged callback cannot: an
 *     input half that completed before the one before it was handled sets
 *     the overrun indication (PRL_AI_AsyncDblBufferOverrun), and a program
 *     more than two halves behind (input or output) is given the latest
 *     halves, keeping the turn of the two buffers; the halves in between
 *     are lost.
 *   - Re-triggered blocks and bursts, and analog-trigger tests, that come
 *     faster than the simulated card can follow (trigger pulses a tick
 *     apart at a high time scale) are dropped beyond a bounded amount of
 *     work per step of the card, with their triggers, as a card drops the
 *     triggers it cannot serve; the call trace notes each such drop once.
 *     A trigger period shorter than one tick of the timebase counts as one
 *     tick.
 *
 * Robustness.  No argument makes the library crash, hang or write through a
 *   pointer it was not given: an unknown handle, a channel or port out of
 *   range, a null out-pointer, a buffer id never set up, a count that does
 *   not fit, a call out of order each return a negative status and change
 *   nothing.  The process may end with operations still running, cards not
 *   released or callbacks installed.
 *
 * Simulated cards.  The libprlio.so built with this project simulates every
 * model in software.  The environment variable PRLIO_SIM_CONFIG names its
 * configuration file (installed cards, input signals, trigger pulses,
 * wiring, counter inputs, calibration results, injected faults),
 * PRLIO_SIM_TRACE a file that receives one line per call (a negative status
 * followed by its name from PRL_STATUS_CODES, "= -13 PRL_ERR_BUSY"; then the
 * simulated time of the call, "@0.164000000", and what a call that
 * succeeded wrote through its out-parameters, "wrote 0, 1024"), and
 * PRLIO_SIM_RECORD a file that records every code driven on an analog
 * output, one line each: simulated time, model, card number, channel, code
 * (docs/files.md).  Its external digital trigger input carries the trigger
 * pulses configured for the card and, with the port A bit 0 wiring, the
 * rising edges a
 * program writes to bit 0 of digital port A.  Its delay-counter source input
 * (AFI1, see PRL_AI_CFG_DLY_EXTSRC) carries the same pulse train as the
 * counter source input of its configuration, which by default is a steady
 * pulse train, so that a delay counted there always ends.
 */

#ifndef PRLIO_PRLIO_H
#define PRLIO_PRLIO_H

#include <stddef.h> /* NULL, for removing callbacks */
#include <stdint.h>

/* ===========================================================================
 * Trigger-control and configuration words
 * ===========================================================================
 *
 * PRL_AI_Config(card, configWord, triggerWord, count1, count2, count3,
 *               autoReset)
 * ---------------------------------------------------------------------------
 * Trigger-control word (AI), bit fields:
 *
 *   bits 0-1  trigger source              (PRL_AI_TRGSRC_MASK  0x003)
 *             0  software: the start call itself is the trigger
 *             1  analog: the signal of the first channel of the scan (the
 *                channel-gain queue) meeting the condition and levels set
 *                with PRL_AIO_Config; it is tested at every scan of the
 *                scan clock, which runs from the start call on (also
 *                before conversion begins), and the trigger is the first
 *                scan that meets it
 *             2  external digital: a rising edge on the external trigger
 *                input (AFI0, pin 7 of connector 2) after the start call
 *             3  reserved
 *   bit  2    reserved, 0
 *   bits 3-4  trigger mode                (PRL_AI_TRGMOD_MASK  0x018)
 *             0x00  post:   conversion begins at the trigger
 *             0x08  delay:  conversion begins count1 delay units after the
 *                           trigger
 *             0x10  pre:    conversion runs from the start, circularly
 *                           through the buffer, and stops at the trigger
 *             0x18  middle: conversion runs from the start, circularly, and
 *                           stops count1 samples after the trigger; in
 *                           double-buffer mode this is the about trigger
 *                           (halves are reported as they complete until the
 *                           run stops count1 samples after the trigger)
 *             In pre and middle mode the samples after the trigger are
 *             counted from the first conversion at or after it: the run
 *             stops before that conversion (pre) or once it and the
 *             count1 - 1 after it are in (middle).  Out of double-buffer
 *             mode the ring is the start call's count of samples of the
 *             first registered buffer.
 *   bits 5-6  reserved, 0
 *   bit  7    re-trigger                  (PRL_AI_TRG_RETRIG   0x080)
 *             with post or delay mode only: each accepted trigger acquires
 *             one block of the start call's count into the first registered
 *             buffer (from position 0), then the card re-arms; a trigger
 *             that arrives while a block is still being acquired is
 *             ignored (its delay counts as part of the block).  count2 =
 *             number of blocks, 0 = no limit.
 *   bit  8    delay in scans              (PRL_AI_TRG_DLY_IN_SCANS 0x100)
 *             the delay count1 counts scan intervals instead of timebase
 *             ticks (ignored outside delay mode and when the configuration
 *             word has PRL_AI_CFG_DLY_EXTSRC)
 *   bits 9-15 reserved, 0
 *
 *   Every accepted trigger raises the input trigger event (2); the software
 *   source raises none.
 *   Post, delay and re-trigger runs out of double-buffer mode end when the
 *   start call's count is acquired (re-trigger: when count2 blocks are
 *   done); in double-buffer mode post and delay runs go on until cleared.
 *   A word with a reserved bit or value set, re-trigger together with pre or
 *   middle mode, re-trigger with the software source, or re-trigger in
 *   double-buffer mode gives PRL_ERR_INVALID_ARGUMENT.
 *
 * Configuration word (AI):
 *   bit  4    delay counted on the external delay-counter source input
 *             (AFI1, pin 21): count1 counts rising edges there instead of
 *             ticks or scans        (PRL_AI_CFG_DLY_EXTSRC 0x10)
 *   all other bits reserved, 0 (else PRL_ERR_INVALID_ARGUMENT)
 *
 * Counts (AI): count1 = delay count (delay mode) or post-trigger sample
 *   count (middle/about mode), unused otherwise; count2 = re-trigger block
 *   count (0 = no limit); count3 = unused (pass 0; ignored).
 *
 * Words the programs pass to PRL_AI_Config:
 *
 *   config trigger     count1 meaning and what the programs expect
 *   ------ ----------- ------ -------------------------------------------------
 *   0      0           0      no trigger: conversion starts at the start call
 *                             (block to file, scan display, two-card block,
 *                             overrun watch, double buffer to file,
 *                             simultaneous AI/AO, SSI source capture and SSI
 *                             post capture programs)
 *   0      1    (0x01) 0      post, analog source (Fulmar post-trigger double
 *                             buffer; level from PRL_AIO_Config 0x100/128:
 *                             signal rising through 0 V)
 *   0      2    (0x02) 0      post, external digital source (Gannet
 *                             post-trigger double buffer, external post-
 *                             trigger double buffer, Gannet SSI source
 *                             capture)
 *   16     9    (0x09) 10     delay, analog source, delay of 10 edges on the
 *                             AFI1 delay-counter source (delayed analog
 *                             trigger capture, levels 0x100/128/128)
 *   0      10   (0x0A) 1000   delay, external digital source, delay of 1000
 *                             ticks = 25 us (external delay-trigger double
 *                             buffer)
 *   0      25   (0x19) 2000   middle/about, analog source, 2000 samples after
 *                             the trigger, then the run stops by itself
 *                             (Fulmar about-trigger double buffer; level from
 *                             PRL_AIO_Config 0x100/150: rising through
 *                             +1.72 V)
 *   0      26   (0x1A) 2000   middle/about, external digital source (Gannet
 *                             about-trigger double buffer)
 *   0      26   (0x1A) 1024   middle, external digital source: 4096-sample
 *                             circular buffer, stops 1024 samples after the
 *                             trigger (Fulmar and Gannet middle-trigger
 *                             capture)
 *   0      130  (0x82) 0      re-trigger post, external digital source, no
 *                             block limit: one block per trigger until
 *                             cleared (digital and analog re-trigger
 *                             programs; the digital one makes its own edges
 *                             on bit 0 of port A)
 *   0      266 (0x10A) 1000   delay, external digital source, delay of 1000
 *                             scans (0.1 s at interval 4000), then continuous
 *                             double-buffered acquisition (Fulmar and Gannet
 *                             delay-trigger double buffer)
 *
 * PRL_AIO_Config(card, timeBase, anaTrigCtrl, highLevel, lowLevel)
 * ---------------------------------------------------------------------------
 *   timeBase     0 = internal 40 MHz timebase (the only value accepted)
 *   anaTrigCtrl  bits 8-10: analog trigger condition (PRL_AIO_ANATRIG_MASK)
 *                0x000 below low:      signal falls from above the low level
 *                                      to below it
 *                0x100 above high:     signal rises from below the high
 *                                      level to above it
 *                0x200 inside window:  signal enters the band between the
 *                                      low and the high level
 *                0x300 high hysteresis: signal rises above the high level
 *                                      after having been below the low level
 *                0x400 low hysteresis: signal falls below the low level
 *                                      after having been above the high level
 *                other bits and values reserved (PRL_ERR_INVALID_ARGUMENT)
 *   levels       0..255; volts = (level - 128) / 128 x full scale of the
 *                trigger channel's range (range 1: 128 = 0 V, 150 = 1.71875 V,
 *                255 = 9.921875 V, 0 = -10 V); above 255 is invalid
 *   The condition is tested at every scan of the run's scan clock; a
 *   signal that already meets it when the run is armed must first leave it.
 *   After registration the condition is 0x100 with both levels 128 (rising
 *   through 0 V).  Gives PRL_ERR_BUSY while an acquisition is not cleared.
 *
 *   Values the programs pass: (0, 0x100, 128, 128) middle-trigger capture and
 *   delayed analog trigger; (0, 0x100, 150, 128) Fulmar about trigger;
 *   (0, 0x100, 128, 128) Fulmar post trigger.
 *
 * PRL_AO_Config(card, configWord, triggerWord, count1, count2, count3,
 *               autoReset)
 * ---------------------------------------------------------------------------
 * Configuration word (AO):
 *   bits 2-3  output group the configuration is for (PRL_AO_GROUP_MASK 0x0C)
 *             0 group A (also every single-channel output operation),
 *             4 group B, 8 group AB; 0x0C reserved.  Each of the three keeps
 *             its own configuration.
 *   bit  4    delay counted on the external delay-counter source input AFI1
 *             instead of ticks    (PRL_AO_CFG_DLY_EXTSRC 0x10)
 *   all other bits reserved, 0
 *
 * Trigger-control word (AO):
 *   bits 0-1  trigger source   (PRL_AO_TRGSRC_MASK 0x03)
 *             0 software: the start call is the trigger
 *             2 external digital: rising edge on the external trigger input
 *             1, 3 reserved
 *   bit  2    delay mode: each triggered pass begins count2 delay units
 *             after its trigger   (PRL_AO_TRGMOD_DELAY 0x04); clear = post:
 *             the pass begins at the trigger
 *   bit  5    re-trigger: after the iterations started by one trigger the
 *             output holds its last code and re-arms; count1 = number of
 *             triggers accepted, 0 = no limit   (PRL_AO_TRG_RETRIG 0x20)
 *   all other bits reserved, 0.  Re-trigger with the software source gives
 *   PRL_ERR_INVALID_ARGUMENT.
 *   Each accepted trigger plays the start call's iterations of the buffer
 *   and raises the trigger event of the output (4 for single-channel and
 *   group A output, 5 for group B, 6 for group AB).  A trigger that arrives
 *   while a triggered pass is still playing is ignored.  The software
 *   source raises no trigger event.
 *
 * Counts (AO): count1 = re-trigger count (0 = no limit), count2 = delay
 *   count (delay mode), count3 = unused (pass 0; ignored).
 *
 * Words the programs pass to PRL_AO_Config:
 *
 *   config  trigger      counts    meaning and what the programs expect
 *   ------- ------------ --------- -------------------------------------------
 *   0       0            0,0,0     group A / single channel, no trigger: the
 *                                  output starts at the start call (finite,
 *                                  double-buffered, simultaneous AI/AO
 *                                  output; plain group A programs)
 *   4       0            0,0,0     group B, no trigger (channel 4 output)
 *   8       0            0,0,0     group AB, no trigger (Lapwing group
 *                                  programs)
 *   0       34   (0x22)  4,0,0     re-trigger, external digital, 4 triggers,
 *                                  each playing the start call's iterations;
 *                                  then the output ends by itself (digital
 *                                  re-triggered finite output)
 *   0       34   (0x22)  0,0,0     re-trigger, external digital, no limit:
 *                                  plays on every trigger until cleared, one
 *                                  trigger event 4 each (endless re-triggered
 *                                  output)
 *   0 / 8   34   (0x22)  0,0,0     the same for group A / group AB (Kestrel
 *                                  and Lapwing group re-trigger: events 4 / 6)
 *   16      38   (0x26)  2,100,0   group A, delay re-trigger, external
 *   (0x10)                         digital: on each of 2 triggers, after 100
 *                                  edges on AFI1, plays the start call's
 *                                  iterations; then the group finishes (FIFO
 *                                  cycle program)
 *
 *   The single-channel programs pass autoReset 1, the group programs 0.
 *
 * autoReset (last argument of PRL_AI_Config and PRL_AO_Config): 1 = the
 *   buffer registrations of that direction are dropped when its operation is
 *   cleared or a synchronous run returns (as by the reset call); 0 = they
 *   stay until the reset call.  Other values give PRL_ERR_INVALID_ARGUMENT.
 *
 * A configuration is kept until it is replaced and applies to every later
 * start of that direction (or group); after registration it is all zeros
 * with autoReset 0.  Configuring while an operation of that direction (or
 * group) runs gives PRL_ERR_BUSY.
 */

/* AI trigger-control word */
#define PRL_AI_TRGSRC_SOFT      0x0000u
#define PRL_AI_TRGSRC_ANALOG    0x0001u
#define PRL_AI_TRGSRC_EXTD      0x0002u
#define PRL_AI_TRGSRC_MASK      0x0003u
#define PRL_AI_TRGMOD_POST      0x0000u
#define PRL_AI_TRGMOD_DELAY     0x0008u
#define PRL_AI_TRGMOD_PRE       0x0010u
#define PRL_AI_TRGMOD_MIDDLE    0x0018u /* "about" in double-buffer mode */
#define PRL_AI_TRGMOD_ABOUT     PRL_AI_TRGMOD_MIDDLE
#define PRL_AI_TRGMOD_MASK      0x0018u
#define PRL_AI_TRG_RETRIG       0x0080u
#define PRL_AI_TRG_DLY_IN_SCANS 0x0100u
#define PRL_AI_TRG_VALID_MASK   0x019Bu /* every bit not in here is reserved */

/* AI configuration word */
#define PRL_AI_CFG_DLY_EXTSRC 0x0010u
#define PRL_AI_CFG_VALID_MASK 0x0010u

/* PRL_AIO_Config */
#define PRL_AIO_TIMEBASE_INTERNAL  0x0000u
#define PRL_AIO_ANATRIG_BELOW_LOW  0x0000u
#define PRL_AIO_ANATRIG_ABOVE_HIGH 0x0100u
#define PRL_AIO_ANATRIG_INSIDE     0x0200u
#define PRL_AIO_ANATRIG_HIGH_HYST  0x0300u
#define PRL_AIO_ANATRIG_LOW_HYST   0x0400u
#define PRL_AIO_ANATRIG_MASK       0x0700u
#define PRL_AIO_LEVEL_ZERO         128u /* level word of 0 V */

/* AO configuration word; the group codes are also the group numbers of the
 * PRL_AO_Group_ calls */
#define PRL_AO_GROUP_A        0x0000u /* channels 0-3 */
#define PRL_AO_GROUP_B        0x0004u /* channels 4-7 (two groups) */
#define PRL_AO_GROUP_AB       0x0008u /* channels 0-7 (two groups) */
#define PRL_AO_GROUP_MASK     0x000Cu
#define PRL_AO_CFG_DLY_EXTSRC 0x0010u
#define PRL_AO_CFG_VALID_MASK 0x001Cu

/* AO trigger-control word */
#define PRL_AO_TRGSRC_SOFT    0x0000u
#define PRL_AO_TRGSRC_EXTD    0x0002u
#define PRL_AO_TRGSRC_MASK    0x0003u
#define PRL_AO_TRGMOD_POST    0x0000u
#define PRL_AO_TRGMOD_DELAY   0x0004u
#define PRL_AO_TRG_RETRIG     0x0020u
#define PRL_AO_TRG_VALID_MASK 0x0027u

/* ===========================================================================
 * Basic types and constants
 * ===========================================================================
 */

/* Version of this interface.  The library that implements it carries the
 * same major and minor version (libprlio.so.1.0.x, and the version of its
 * pkg-config file and CMake package); a program may test them at compile
 * time, e.g. #if PRL_VERSION_MAJOR >= 1. */
#define PRL_VERSION_MAJOR 1
#define PRL_VERSION_MINOR 0

/* Result of every call: 0 or a negative PRL_ERR_ code.  PRL_Register_Card
 * returns the handle (0 or more) in the same type. */
typedef int16_t PRL_Status;

/* Card-type codes, the first argument of PRL_Register_Card */
#define PRL_CARD_CURLEW  1
#define PRL_CARD_FULMAR  2
#define PRL_CARD_GANNET  3
#define PRL_CARD_AVOCET  4
#define PRL_CARD_EGRET   5
#define PRL_CARD_BITTERN 6
#define PRL_CARD_KESTREL 7
#define PRL_CARD_LAPWING 8
#define PRL_CARD_HERON   9
#define PRL_CARD_IBIS    10
#define PRL_CARD_JACANA  11
#define PRL_CARD_DUNLIN  12

/* Model families (the family column of PRL_CARD_MODELS) */
#define PRL_FAMILY_SIMULTANEOUS 1 /* 4 inputs sampled simultaneously, 2 outputs */
#define PRL_FAMILY_MULTIPLEXED  2 /* 16 multiplexed inputs, 2 outputs */
#define PRL_FAMILY_PLOVER       3 /* 16 multiplexed inputs, outputs in groups of four */

/* The models in card-type code order, one row each:
 *   X(code, name, family, analog inputs, analog outputs, output groups)
 * the name as the programs show it; output groups 0 (none), 1 (A) or 2 (A,
 * B and AB).  Expand with a macro of six parameters, or of two and "..."
 * where only the names are wanted:
 *   #define NAME_ROW(code, name, ...) name,
 *   const char* names[] = { PRL_CARD_MODELS(NAME_ROW) };  */
#define PRL_CARD_MODELS(X)                                           \
    X(PRL_CARD_CURLEW, "Curlew", PRL_FAMILY_SIMULTANEOUS, 4, 2, 0)   \
    X(PRL_CARD_FULMAR, "Fulmar", PRL_FAMILY_MULTIPLEXED, 16, 2, 0)   \
    X(PRL_CARD_GANNET, "Gannet", PRL_FAMILY_MULTIPLEXED, 16, 2, 0)   \
    X(PRL_CARD_AVOCET, "Avocet", PRL_FAMILY_SIMULTANEOUS, 4, 2, 0)   \
    X(PRL_CARD_EGRET, "Egret", PRL_FAMILY_MULTIPLEXED, 16, 2, 0)     \
    X(PRL_CARD_BITTERN, "Bittern", PRL_FAMILY_SIMULTANEOUS, 4, 2, 0) \
    X(PRL_CARD_KESTREL, "Kestrel", PRL_FAMILY_PLOVER, 16, 4, 1)      \
    X(PRL_CARD_LAPWING, "Lapwing", PRL_FAMILY_PLOVER, 16, 8, 2)      \
    X(PRL_CARD_HERON, "Heron", PRL_FAMILY_MULTIPLEXED, 16, 2, 0)     \
    X(PRL_CARD_IBIS, "Ibis", PRL_FAMILY_MULTIPLEXED, 16, 2, 0)       \
    X(PRL_CARD_JACANA, "Jacana", PRL_FAMILY_MULTIPLEXED, 16, 2, 0)   \
    X(PRL_CARD_DUNLIN, "Dunlin", PRL_FAMILY_SIMULTANEOUS, 4, 2, 0)

/* Status codes; their names and meanings in PRL_STATUS_CODES below */
#define PRL_NO_ERROR             0
#define PRL_ERR_NOT_SUPPORTED    (-1)
#define PRL_ERR_INVALID_CARD     (-2)
#define PRL_ERR_NO_CARD          (-3)
#define PRL_ERR_CARD_IN_USE      (-4)
#define PRL_ERR_WRONG_MODEL      (-5)
#define PRL_ERR_INVALID_CHANNEL  (-6)
#define PRL_ERR_INVALID_PORT     (-7)
#define PRL_ERR_INVALID_ARGUMENT (-8)
#define PRL_ERR_NULL_POINTER     (-9)
#define PRL_ERR_INVALID_BUFFER   (-10)
#define PRL_ERR_BUFFER_OVERFLOW  (-11)
#define PRL_ERR_NOT_RUNNING      (-12)
#define PRL_ERR_BUSY             (-13)
#define PRL_ERR_NOT_READY        (-14)
#define PRL_ERR_FIFO_OVERFLOW    (-15)
#define PRL_ERR_CONFIG           (-16)
#define PRL_ERR_FILE             (-17)
#define PRL_ERR_TIMEOUT          (-18)
#define PRL_ERR_CALIBRATION      (-19)
#define PRL_ERR_RESOURCE         (-20)

/* Every status with its name and meaning, in code order, one row each:
 *   X(code, name, meaning)
 * for showing a status to people, e.g.
 *   #define NAME_OF(code, name, meaning) if (status == (code)) return name;  */
#define PRL_STATUS_CODES(X)                                                                      \
    X(PRL_NO_ERROR, "PRL_NO_ERROR", "success")                                                   \
    X(PRL_ERR_NOT_SUPPORTED, "PRL_ERR_NOT_SUPPORTED",                                            \
      "call or value this library does not implement")                                           \
    X(PRL_ERR_INVALID_CARD, "PRL_ERR_INVALID_CARD", "handle unknown or already released")        \
    X(PRL_ERR_NO_CARD, "PRL_ERR_NO_CARD", "no such card installed, or unknown card-type code")   \
    X(PRL_ERR_CARD_IN_USE, "PRL_ERR_CARD_IN_USE",                                                \
      "card already registered, by this or another process")                                     \
    X(PRL_ERR_WRONG_MODEL, "PRL_ERR_WRONG_MODEL", "call not available on this card's model")     \
    X(PRL_ERR_INVALID_CHANNEL, "PRL_ERR_INVALID_CHANNEL",                                        \
      "channel (or counter) the card does not have")                                             \
    X(PRL_ERR_INVALID_PORT, "PRL_ERR_INVALID_PORT", "digital port selector out of range")        \
    X(PRL_ERR_INVALID_ARGUMENT, "PRL_ERR_INVALID_ARGUMENT", "any other value out of its range")  \
    X(PRL_ERR_NULL_POINTER, "PRL_ERR_NULL_POINTER", "a required pointer is null")                \
    X(PRL_ERR_INVALID_BUFFER, "PRL_ERR_INVALID_BUFFER",                                          \
      "buffer id not set up, or too few buffers")                                                \
    X(PRL_ERR_BUFFER_OVERFLOW, "PRL_ERR_BUFFER_OVERFLOW", "count does not fit the buffer")       \
    X(PRL_ERR_NOT_RUNNING, "PRL_ERR_NOT_RUNNING", "check or clear with no operation started")    \
    X(PRL_ERR_BUSY, "PRL_ERR_BUSY", "an operation of that direction already runs")               \
    X(PRL_ERR_NOT_READY, "PRL_ERR_NOT_READY", "a setup the call needs was not made first")       \
    X(PRL_ERR_FIFO_OVERFLOW, "PRL_ERR_FIFO_OVERFLOW", "more codes than the on-board FIFO holds") \
    X(PRL_ERR_CONFIG, "PRL_ERR_CONFIG", "simulation configuration unreadable or invalid")        \
    X(PRL_ERR_FILE, "PRL_ERR_FILE", "the library could not create or write a data file")         \
    X(PRL_ERR_TIMEOUT, "PRL_ERR_TIMEOUT", "a synchronous operation did not complete in time")    \
    X(PRL_ERR_CALIBRATION, "PRL_ERR_CALIBRATION", "auto-calibration failed")                     \
    X(PRL_ERR_RESOURCE, "PRL_ERR_RESOURCE", "library out of memory, threads or handles")

/* Timebase of all interval and delay counts */
#define PRL_TIMEBASE_HZ 40000000u

/* Channel argument meaning every channel of the card */
#define PRL_ALL_CHANNELS 0xFFFFu

/* Mode word of the start calls */
#define PRL_SYNCH_OP  1u /* return when the data are complete */
#define PRL_ASYNCH_OP 2u /* return at once, the operation runs on */

/* Buffer registrations per card and direction */
#define PRL_MAX_BUFFERS 16u

/* Analog input range codes (PRL_AI_CH_Config, PRL_AI_VoltScale) */
#define PRL_AI_RANGE_BIP_10V   1u /* -10 V .. +10 V */
#define PRL_AI_RANGE_BIP_5V    2u /* -5 V .. +5 V */
#define PRL_AI_RANGE_BIP_2_5V  3u /* -2.5 V .. +2.5 V */
#define PRL_AI_RANGE_BIP_1_25V 4u /* -1.25 V .. +1.25 V */
#define PRL_AI_RANGE_UNI_10V   5u /* 0 .. 10 V */
#define PRL_AI_RANGE_UNI_5V    6u /* 0 .. 5 V */
#define PRL_AI_RANGE_UNI_2_5V  7u /* 0 .. 2.5 V */
#define PRL_AI_RANGE_UNI_1_25V 8u /* 0 .. 1.25 V */

/* The input ranges in code order, X(code, full scale in volts, bipolar,
 * name): a bipolar range (1) spans -full .. +full, a unipolar one (0)
 * 0 .. full. */
#define PRL_AI_RANGES(X)                           \
    X(PRL_AI_RANGE_BIP_10V, 10.0, 1, "+-10 V")     \
    X(PRL_AI_RANGE_BIP_5V, 5.0, 1, "+-5 V")        \
    X(PRL_AI_RANGE_BIP_2_5V, 2.5, 1, "+-2.5 V")    \
    X(PRL_AI_RANGE_BIP_1_25V, 1.25, 1, "+-1.25 V") \
    X(PRL_AI_RANGE_UNI_10V, 10.0, 0, "0-10 V")     \
    X(PRL_AI_RANGE_UNI_5V, 5.0, 0, "0-5 V")        \
    X(PRL_AI_RANGE_UNI_2_5V, 2.5, 0, "0-2.5 V")    \
    X(PRL_AI_RANGE_UNI_1_25V, 1.25, 0, "0-1.25 V")

/* Analog output polarity (PRL_AO_CH_Config) and reference source */
#define PRL_AO_UNIPOLAR     0u
#define PRL_AO_BIPOLAR      1u
#define PRL_AO_REF_INTERNAL 0u
#define PRL_AO_REF_EXTERNAL 1u

/* Double-buffer overrun call operation */
#define PRL_DB_OVERRUN_QUERY 0u
#define PRL_DB_OVERRUN_RESET 1u

/* Output clear stop modes (PRL_AO_AsyncClear, PRL_AO_Group_WFM_AsyncClear) */
#define PRL_AO_STOP_NOW         0u /* stop at once */
#define PRL_AO_STOP_END_OF_PASS 1u /* stop at the end of the pass through the buffer under way */

/* Output group calls */
#define PRL_AO_FIFO_BUFFER  0xFFFFu /* buffer id of PRL_AO_Group_WFM_Start: play the FIFO */
#define PRL_AO_FIFO_SIZE    16384u  /* codes the FIFO of one group side holds */
#define PRL_AO_GROUP_START  1u      /* last argument of PRL_AO_Group_WFM_Start */
#define PRL_AO_COMPOSE_DMA  0u      /* PRL_AO_ContBufferComposeAll layouts */
#define PRL_AO_COMPOSE_FIFO 1u
#define PRL_AO_GROUP_DONE_A 0x01u /* finish flag bits of PRL_AO_Group_WFM_AsyncCheck */
#define PRL_AO_GROUP_DONE_B 0x02u

/* Event codes of the callback calls.  Analog input: */
#define PRL_AI_EVT_END        0 /* the acquisition ended by itself */
#define PRL_AI_EVT_DBHALF     1 /* a half of the double buffer is ready */
#define PRL_AI_EVT_TRIGGER    2 /* a trigger was accepted */
/* Analog output (single channel = group A): */
#define PRL_AO_EVT_END        0 /* output (group A side) ended by itself */
#define PRL_AO_EVT_DBHALF     1 /* half played, may be refilled (single, A, AB) */
#define PRL_AO_EVT_END_B      2 /* group B side ended by itself */
#define PRL_AO_EVT_DBHALF_B   3 /* half played, group B */
#define PRL_AO_EVT_TRIGGER    4 /* trigger accepted, single channel / group A */
#define PRL_AO_EVT_TRIGGER_B  5 /* trigger accepted, group B */
#define PRL_AO_EVT_TRIGGER_AB 6 /* trigger accepted, group AB */

/* Callback install / remove */
#define PRL_EVT_INSTALL 1
#define PRL_EVT_REMOVE  0

/* Digital ports */
#define PRL_PORT_A     0u /* 8 bits */
#define PRL_PORT_B     1u /* 8 bits */
#define PRL_PORT_C     2u /* 8 bits, both halves */
#define PRL_PORT_CL    3u /* lower 4 bits of port C */
#define PRL_PORT_CH    4u /* upper 4 bits of port C */
#define PRL_DIO_INPUT  1u
#define PRL_DIO_OUTPUT 2u

/* Synchronisation bus signals (PRL_SSI_SourceConn) */
#define PRL_SSI_NONE    0u  /* drive no signal */
#define PRL_SSI_AI_CONV 32u /* analog input conversion clock */

/* General-purpose counter modes (PRL_GCTR_Setup) */
#define PRL_GCTR_SIMPLE_GATED_EVENT_CNT     1u
#define PRL_GCTR_SINGLE_PERIOD_MSR          2u
#define PRL_GCTR_SINGLE_PULSE_WIDTH_MSR     3u
#define PRL_GCTR_SIMPLE_GATED_PULSE_GEN     4u
#define PRL_GCTR_SIMPLE_TRIG_PULSE_GEN      5u
#define PRL_GCTR_RETRIG_SIMPLE_PULSE_GEN    6u
#define PRL_GCTR_SINGLE_TRIG_CONT_PULSE_GEN 7u
#define PRL_GCTR_CONT_GATED_PULSE_GEN       8u
/* counter source control bits */
#define PRL_GCTR_SRC_GATE_PIN \
    0x0004u /* gate from GPTCn_GATE (pin 14 for counter 0);
                                            * clear: gate always active */
#define PRL_GCTR_SRC_EXT_CLOCK \
    0x0008u /* count edges on GPTCn_SRC (pin 13 for counter 0);
                                            * clear: count the 40 MHz timebase */
#define PRL_GCTR_SRC_VALID_MASK   0x000Cu
/* counter polarity bits */
#define PRL_GCTR_POL_GATE_LOW     0x0001u /* gate active low / falling edge */
#define PRL_GCTR_POL_OUT_LOW      0x0002u /* output pulses active low */
/* control parameters (PRL_GCTR_Control) */
#define PRL_GCTR_PARAM_UPDOWN_SRC 0u /* 0: direction by parameter 1; 1: by the UP/DOWN pin */
#define PRL_GCTR_PARAM_DIRECTION  1u /* 0: count down; 1: count up */
#define PRL_GCTR_PARAM_ENABLE     2u /* 0: stopped; 1: counting */
/* status bits (PRL_GCTR_Status) */
#define PRL_GCTR_STS_OUTPUT       0x0001u /* output level */
#define PRL_GCTR_STS_GATE         0x0002u /* gate level */
#define PRL_GCTR_STS_COUNTING     0x0004u /* enabled and counting */
#define PRL_GCTR_STS_DONE         0x0008u /* measurement or single pulse finished */

/* ===========================================================================
 * Callback forms
 * ===========================================================================
 */

/* Extended form (PRL_AI_EventCallBackEx, PRL_AO_EventCallBackEx): called
 * with the event code that was raised and the argument given at
 * installation, unchanged. */
typedef void (*PRL_EventCallbackEx)(int event, void* arg);

/* Plain form (PRL_AO_EventCallBack), shaped like a signal handler: called
 * with the event code that was raised.  It is called on the library's
 * callback thread, not as a signal handler. */
typedef void (*PRL_EventCallback)(int event);

/* The record a program usually hands to an extended callback call: card
 * handle and card-type code first.  A program may pass a record of its own
 * that begins with these two fields, or anything else; the library never
 * reads or writes the argument, it only hands it back. */
typedef struct PRL_EventRecord {
    uint16_t card;     /* card handle */
    uint16_t cardType; /* card-type code */
} PRL_EventRecord;

#ifdef __cplusplus
extern "C" {
#endif

/* ===========================================================================
 * Card registration
 * ===========================================================================
 */

/* Claim card number cardNumber of model cardType for this process.  A card
 * is held by one process at a time: until this process releases it or ends
 * (however it ends), registering it again, here or in another process of
 * the same user, gives PRL_ERR_CARD_IN_USE.  (The simulated card's
 * configuration key claims = "process" limits that to this process.)  Returns
 * the card handle (0 or more, see "Handles" above), or PRL_ERR_NO_CARD (not
 * installed, unknown code), PRL_ERR_CARD_IN_USE (already held),
 * PRL_ERR_CONFIG (the simulation configuration cannot be read),
 * PRL_ERR_RESOURCE (every handle held, or no thread left for it) as a
 * negative value.  The card starts with all configurations at their
 * defaults, no buffers, ports as inputs. */
PRL_Status PRL_Register_Card(uint16_t cardType, uint16_t cardNumber);

/* Free the card: stops every operation it still runs, removes its callbacks,
 * drops its buffer registrations and closes any data file the library writes
 * for it.  The handle is invalid after.  Once the call has returned, nothing
 * of the card touches a program's buffer or runs a callback again, whichever
 * thread made it, so the program may free its buffers at once:
 * - from a thread of its own, or from a callback of another card, the call
 *   waits for the card's callback that is running, if any, to return;
 * - from inside the card's own callback it does not wait for itself: the
 *   card is released at once, and when the callback returns the library
 *   runs nothing more of the card;
 * - where waiting would close a cycle (the running callback of the card is
 *   itself waiting, directly or through callbacks of further cards, for the
 *   callback that releases it) the call does not wait either: that callback
 *   may still be running, in the program's own code, when the release
 *   returns, but every call it makes on the released card is refused and the
 *   card writes no buffer and raises no event after the release. */
PRL_Status PRL_Release_Card(uint16_t card);

/* ===========================================================================
 * Analog input: configuration
 * ===========================================================================
 */

/* Set the input range of one channel, or of all with PRL_ALL_CHANNELS.
 * range: PRL_AI_RANGE_ code (1 = +-10 V, the default). */
PRL_Status PRL_AI_CH_Config(uint16_t card, uint16_t channel, uint16_t range);

/* Configure the trigger and buffer handling of later acquisitions; see
 * "Trigger-control and configuration words" above.
 * configWord: PRL_AI_CFG_ bits; triggerWord: source, mode, re-trigger and
 * delay-unit bits; count1: delay or post-trigger count; count2: re-trigger
 * block count (0 = no limit); count3: unused (0); autoReset: 1 = drop buffer
 * registrations at the clear, 0 = keep them. */
PRL_Status PRL_AI_Config(uint16_t card, uint16_t configWord, uint32_t triggerWord, uint32_t count1,
                         uint32_t count2, uint32_t count3, uint16_t autoReset);

/* Set the timebase and the analog trigger (condition and two levels); see
 * the PRL_AIO_Config table above.  The analog trigger is used by runs whose
 * trigger source is analog. */
PRL_Status PRL_AIO_Config(uint16_t card, uint16_t timeBase, uint16_t anaTrigCtrl,
                          uint16_t highLevel, uint16_t lowLevel);

/* Switch double-buffer mode of analog input on (1) or off (0, the default).
 * Switch it before registering the buffers; in double-buffer mode the
 * start calls need at least two registered buffers, used as the two halves.
 * Gives PRL_ERR_BUSY while an acquisition runs. */
PRL_Status PRL_AI_AsyncDblBufferMode(uint16_t card, uint16_t enable);

/* Register a program buffer of count 16-bit samples for acquisitions and
 * return its id through bufId.  The library writes the samples there while
 * an acquisition runs.  PRL_ERR_RESOURCE beyond PRL_MAX_BUFFERS. */
PRL_Status PRL_AI_ContBufferSetup(uint16_t card, void* buffer, uint32_t count, uint16_t* bufId);

/* Drop every analog input buffer registration of the card (ids start at 0
 * again).  Gives PRL_ERR_BUSY while an acquisition is not cleared. */
PRL_Status PRL_AI_ContBufferReset(uint16_t card);

/* ===========================================================================
 * Analog input: single reads
 * ===========================================================================
 */

/* Convert one channel once and write its signed code to *code. */
PRL_Status PRL_AI_ReadChannel(uint16_t card, uint16_t channel, int16_t* code);

/* Convert one channel once and write its value in volts (by the channel's
 * range) to *volts. */
PRL_Status PRL_AI_VReadChannel(uint16_t card, uint16_t channel, double* volts);

/* One scan of numChannels channels listed in channels[], converted one after
 * the other; codes[i] receives the code of channels[i]. */
PRL_Status PRL_AI_ScanReadChannels(uint16_t card, uint16_t numChannels, const uint16_t* channels,
                                   int16_t* codes);

/* The same as PRL_AI_ScanReadChannels with all listed channels sampled at
 * one instant; codes[i] receives the code of channels[i]. */
PRL_Status PRL_AI_SimuReadChannel(uint16_t card, uint16_t numChannels, const uint16_t* channels,
                                  int16_t* codes);

/* Convert a code of range `range` to volts.  The low 16 bits of `code` are
 * taken as the converter code (so -1 and 0xFFFF give the same volts). */
PRL_Status PRL_AI_VoltScale(uint16_t card, uint16_t range, int32_t code, double* volts);

/* ===========================================================================
 * Analog input: continuous and finite acquisition
 * ===========================================================================
 * Common arguments of the start calls:
 *   bufId         a registered input buffer id (the run uses the first
 *                 registered buffer, or the first two in double-buffer mode)
 *   scanInterval  ticks from the start of one scan to the next
 *   sampInterval  ticks between the channels of one scan (multiplexed models)
 *   mode          PRL_SYNCH_OP (1) or PRL_ASYNCH_OP (2)
 * Samples are stored scan after scan, channel order within a scan.  Out of
 * double-buffer mode the count is that of the whole run; in double-buffer
 * mode it is that of each half, and the run goes on until it is cleared (or,
 * in about mode, stops by itself).  The count in samples must fit the buffer
 * (each half).  Each sample is written into the buffer as the card's clock
 * passes its conversion: sample k of a run is converted k / n scan
 * intervals and (multiplexed models) k % n sample intervals after the
 * first, n being the channels of a scan.
 *
 * Further rules of the input start calls:
 *   - The sample interval (multiplexed models) or the scan interval
 *     (simultaneous models) must be 40 ticks (1 us) or more, and a scan
 *     list holds 1 to 256 channels; else PRL_ERR_INVALID_ARGUMENT.
 *   - A start before the previous acquisition has been cleared gives
 *     PRL_ERR_BUSY, also when that acquisition has ended by itself.
 *   - PRL_SYNCH_OP is refused (PRL_ERR_INVALID_ARGUMENT) where the run
 *     could not end by itself: in double-buffer mode and for re-trigger runs
 *     without a block count.  While a synchronous call waits, the library
 *     is free for other threads and for callbacks (the end callback of the
 *     run included, which still runs after the call has returned).  When it
 *     returns the run is over: no clear is needed (a clear then gives
 *     PRL_ERR_NOT_RUNNING) and the registrations are dropped under
 *     autoReset 1.  A clear or release from another thread ends the wait
 *     with PRL_ERR_NOT_RUNNING or PRL_ERR_INVALID_CARD.
 */

/* Acquire `count` samples of one channel. */
PRL_Status PRL_AI_ContReadChannel(uint16_t card, uint16_t channel, uint16_t bufId, uint32_t count,
                                  uint32_t scanInterval, uint32_t sampInterval, uint16_t mode);

/* Acquire `scanCount` scans of channels 0 .. lastChannel. */
PRL_Status PRL_AI_ContScanChannels(uint16_t card, uint16_t lastChannel, uint16_t bufId,
                                   uint32_t scanCount, uint32_t scanInterval, uint32_t sampInterval,
                                   uint16_t mode);

/* Acquire `scanCount` scans of the numChannels channels listed in
 * channels[], in list order. */
PRL_Status PRL_AI_ContReadMultiChannels(uint16_t card, uint16_t numChannels,
                                        const uint16_t* channels, uint16_t bufId,
                                        uint32_t scanCount, uint32_t scanInterval,
                                        uint32_t sampInterval, uint16_t mode);

/* As PRL_AI_ContScanChannels, and the library stores the samples in the data
 * file fileName + ".dat" in the working directory.  The start call finds out
 * whether the file could be made, without making it and without touching a
 * file of that name that is there: when it could not (a directory that
 * cannot be written or is missing, a directory of that name, a name too
 * long) the call returns PRL_ERR_FILE with the system's reason in errno, and
 * nothing is started.  The file is made (an earlier file of that name
 * emptied) only when the first block or half is stored in it, so a run
 * that stores nothing (a block cleared before any sample, a double buffer
 * whose halves are all dropped or cleared before the first one is stored)
 * leaves the directory as it was; a file that cannot be made then fails
 * that store as a write does (below).
 * Out of double-buffer mode the whole block is written when it is complete
 * (before a synchronous call returns; a block cleared early is written as
 * far as it was acquired).  In double-buffer mode a half is written only
 * when the program passes it on with PRL_AI_AsyncDblBufferToFile;
 * PRL_AI_AsyncClear then appends the partly filled half when the last
 * completed half is in the file (not after that half was dropped with
 * PRL_AI_AsyncDblBufferHandled or left unstored, and not before any half
 * was stored), so that the file ends with the samples in the order
 * acquired; halves lost to an overrun earlier are missing from it, as the
 * overrun indication reported.  The file is
 * closed by the end of a synchronous call, by the clear, or by the release
 * of the card.
 *
 * Data file layout (all numbers little-endian):
 *   offset  0       8 bytes   "PRLDAT1" and a zero byte
 *   offset  8       uint16    card-type code
 *   offset 10       uint16    card number
 *   offset 12       uint16    channels per scan, n (channels 0 .. n-1)
 *   offset 14       uint16    range code of channel 0
 *   offset 16       uint32    scan interval (ticks)
 *   offset 20       uint32    sample interval (ticks)
 *   offset 24       uint32    samples stored (kept up to date as samples
 *                             are added, so that a file left open when the
 *                             process ends still says what it holds)
 *   offset 28       uint32    offset of the first sample, 32 + 2n
 *   offset 32       n uint16  range code of each channel of the scan
 *   offset 32 + 2n  the samples as int16 codes, scan after scan, in the
 *                   order acquired
 * The command prlio-datfile of this project prints such a file as a table
 * of volts.  A write that fails (disk full, an I/O error, a failed close)
 * makes PRL_AI_AsyncDblBufferToFile, the synchronous call or the clear
 * return PRL_ERR_FILE (the run is stopped or cleared all the same), and
 * leaves the system's reason in errno. */
PRL_Status PRL_AI_ContScanChannelsToFile(uint16_t card, uint16_t lastChannel, uint16_t bufId,
                                         const char* fileName, uint32_t scanCount,
                                         uint32_t scanInterval, uint32_t sampInterval,
                                         uint16_t mode);

/* Check an asynchronous acquisition.  *stopped = 1 once the run has ended by
 * itself (count complete, re-trigger count reached, about/middle/pre stop),
 * else 0; *count = samples acquired so far (in circular modes the valid
 * samples, at most the buffer size; in double-buffer mode those of the half
 * being filled; in re-trigger mode those of the current block). */
PRL_Status PRL_AI_AsyncCheck(uint16_t card, uint32_t* stopped, uint32_t* count);

/* Stop (clear) the asynchronous acquisition and report its data (the
 * report describes the data as they are at the moment of the clear):
 *   linear runs (no trigger, post, delay): *startPos = 0, *count = samples
 *     acquired;
 *   circular runs (pre, middle): *startPos = buffer position of the oldest
 *     valid sample, *count = valid samples (the data wrap from the end of
 *     the buffer to its start);
 *   re-trigger runs: *startPos = 0, *count = samples of the latest block
 *     (the full block size once it is complete, 0 before the first trigger);
 *   double-buffer runs: *startPos = 0, *count = samples in the partly filled
 *     half, which lie from position 0 of the buffer that was being filled
 *     (the half after the last one completed); 0 if the run stopped at the
 *     end of a half.
 * Also succeeds after the run has ended by itself; PRL_ERR_NOT_RUNNING when
 * nothing was started or it was already cleared; PRL_ERR_FILE when the
 * data file of the run could not be written completely (the run is cleared
 * all the same).  Input events still pending are dropped, and a callback
 * of the card still running is waited for (unless the clear is made from
 * inside it).  May be called from a callback of the card. */
PRL_Status PRL_AI_AsyncClear(uint16_t card, uint32_t* startPos, uint32_t* count);

/* ===========================================================================
 * Analog input: double buffer and re-trigger
 * ===========================================================================
 */

/* Ask whether a half of the double buffer is ready.  *halfReady = 1 when a
 * half has completed that was not reported yet.  Halves complete first
 * buffer, second buffer, first, ... and are reported strictly in that turn,
 * one per call, each once, so that a program that counts its reports knows
 * which buffer holds the half.  A program that has fallen more than two
 * halves behind goes on with the recent halves: the report skips two halves
 * at a time (keeping the turn), halves that had been overwritten and had
 * set the overrun indication when they completed.  *stopped = 1 once the
 * run has stopped by itself (a half still unreported is then reported with
 * it).  PRL_ERR_NOT_READY out of double-buffer mode. */
PRL_Status PRL_AI_AsyncDblBufferHalfReady(uint16_t card, uint32_t* halfReady, uint32_t* stopped);

/* Tell the library that the program is done with the half last reported
 * ready; the library may then refill it without an overrun.
 * PRL_ERR_NOT_READY when no half has been reported yet. */
PRL_Status PRL_AI_AsyncDblBufferHandled(uint16_t card);

/* Append the half last reported ready to the data file of the
 * PRL_AI_ContScanChannelsToFile run, and mark it handled.  PRL_ERR_NOT_READY
 * if the run writes no file or no half has been reported; a half already
 * stored is not stored again (success).  PRL_ERR_FILE, with errno set, when
 * the file cannot take it. */
PRL_Status PRL_AI_AsyncDblBufferToFile(uint16_t card);

/* Query (op 0) or reset (op 1) the overrun indication: *overrun = 1 when a
 * half completed while the previous completed half had not been handled
 * (with PRL_AI_AsyncDblBufferHandled or PRL_AI_AsyncDblBufferToFile; a half
 * never reported was never handled), else 0.  Each such half sets the
 * indication once.  With op 1 the indication is cleared and *overrun
 * receives the value it had.  The indication belongs to the acquisition:
 * ask for it before PRL_AI_AsyncClear.  Once the acquisition is cleared (or
 * before any start) the call gives PRL_ERR_NOT_RUNNING (-12) and leaves
 * *overrun as it was, as every double-buffer call of this section does
 * then; PRL_ERR_NOT_READY when the acquisition runs out of double-buffer
 * mode. */
PRL_Status PRL_AI_AsyncDblBufferOverrun(uint16_t card, uint16_t op, uint16_t* overrun);

/* Give the ready half: *samples = its first sample (inside the program's own
 * buffer), *count = its samples (the per-half count).  The half is the one
 * last reported by PRL_AI_AsyncDblBufferHalfReady; before any report
 * *samples = NULL and *count = 0.  So the order is: first
 * PRL_AI_AsyncDblBufferHalfReady, which reports the next half, then this
 * call for that half.  In a callback of event PRL_AI_EVT_DBHALF this call
 * alone would give the half reported before (NULL in the first callback);
 * and since one callback may stand for several halves (see "Keeping up"),
 * such a callback takes halves until the half-ready call answers 0:
 *
 *   for (;;) {
 *       PRL_AI_AsyncDblBufferHalfReady(card, &ready, &stopped);
 *       if (!ready) break;
 *       PRL_AI_GetActiveBuffer(card, &samples, &count);
 *       ... use samples[0 .. count-1] ...
 *       PRL_AI_AsyncDblBufferHandled(card);
 *   }
 *
 * (docs/examples/dbuf_callback.c is a whole program of this kind). */
PRL_Status PRL_AI_GetActiveBuffer(uint16_t card, int16_t** samples, uint32_t* count);

/* Re-trigger runs: *ready = 1 when a triggered block has completed since the
 * last report (each block is reported once), *stopped = 1 once the block
 * count is reached, *blockNumber = number of blocks completed so far
 * (counted from 1, wrapping at 65536).  Every block is stored in the first
 * registered buffer from position 0, so that buffer holds the latest one.
 * PRL_ERR_NOT_READY for a run that is not a re-trigger run. */
PRL_Status PRL_AI_AsyncReTrigNextReady(uint16_t card, uint32_t* ready, uint32_t* stopped,
                                       uint16_t* blockNumber);

/* Install (mode 1) or remove (mode 0, function and arg NULL) the callback of
 * an analog input event: 0 = end (the acquisition ended by itself), 1 = a
 * double-buffer half is ready, 2 = a trigger was accepted (each trigger of a
 * re-trigger run; raised when the trigger is accepted, so the block it
 * starts is not yet complete; triggers ignored during a block raise none).
 * The callback receives the event code and arg.  Event 1 does not report
 * the half itself: its callback calls PRL_AI_AsyncDblBufferHalfReady first
 * and PRL_AI_GetActiveBuffer after it (see there).  See "Event callbacks"
 * above. */
PRL_Status PRL_AI_EventCallBackEx(uint16_t card, uint16_t mode, uint16_t event,
                                  PRL_EventCallbackEx callback, void* arg);

/* ===========================================================================
 * Synchronisation bus
 * ===========================================================================
 */

/* Make the card the source of a signal on the cards' synchronisation bus:
 * PRL_SSI_AI_CONV (32) = its analog input conversion clock, PRL_SSI_NONE (0)
 * = drive nothing.  Other codes give PRL_ERR_INVALID_ARGUMENT.  The card's
 * own operations run as without it. */
PRL_Status PRL_SSI_SourceConn(uint16_t card, uint16_t signal);

/* ===========================================================================
 * Analog output: configuration and single values
 * ===========================================================================
 */

/* Configure one output channel, or all with PRL_ALL_CHANNELS.
 * polarity: 1 = bipolar (-ref .. +ref, the default), 0 = unipolar
 * (0 .. +ref); refSource: 0 = internal reference, 1 = external reference;
 * refVoltage: the reference in volts, above 0 and at most 10.0 (default
 * 10.0). */
PRL_Status PRL_AO_CH_Config(uint16_t card, uint16_t channel, uint16_t polarity, uint16_t refSource,
                            double refVoltage);

/* Configure the trigger and buffer handling of later output of a group (the
 * group field of configWord; 0 for single-channel output); see
 * "Trigger-control and configuration words" above.  count1: re-trigger
 * count (0 = no limit); count2: delay count; count3: unused (0);
 * autoReset: 1 = drop buffer registrations at the clear, 0 = keep them. */
PRL_Status PRL_AO_Config(uint16_t card, uint16_t configWord, uint32_t triggerWord, uint32_t count1,
                         uint32_t count2, uint32_t count3, uint16_t autoReset);

/* Set one output channel to `code` (read as described under Codes). */
PRL_Status PRL_AO_WriteChannel(uint16_t card, uint16_t channel, uint16_t code);

/* Set one output channel to `volts` (by its polarity and reference; values
 * beyond the range drive the nearest end; NaN and infinities give
 * PRL_ERR_INVALID_ARGUMENT and change nothing). */
PRL_Status PRL_AO_VWriteChannel(uint16_t card, uint16_t channel, double volts);

/* Set channels 0 .. numChannels-1 at one instant: channel i gets codes[i]. */
PRL_Status PRL_AO_SimuWriteChannel(uint16_t card, uint16_t numChannels, const uint16_t* codes);

/* ===========================================================================
 * Analog output: waveforms
 * ===========================================================================
 */

/* Switch double-buffer mode of analog output on (1) or off (0, the default);
 * before registering the buffers.  In double-buffer mode the first two
 * registered buffers (or the two ids of PRL_AO_Group_WFM_Start) are played
 * alternately, first buffer first, without end until cleared; the half-ready
 * report and event 1 (3 for group B) say that a buffer has been played and
 * may be refilled. */
PRL_Status PRL_AO_AsyncDblBufferMode(uint16_t card, uint16_t enable);

/* Register a program buffer of count output codes and return its id through
 * bufId.  The library reads the codes while an output runs. */
PRL_Status PRL_AO_ContBufferSetup(uint16_t card, const void* buffer, uint32_t count,
                                  uint16_t* bufId);

/* Drop every analog output buffer registration of the card and empty the
 * FIFOs of its groups.  PRL_ERR_BUSY while an output runs. */
PRL_Status PRL_AO_ContBufferReset(uint16_t card);

/* Build in `buffer` the buffer of a group from one table per channel:
 * patterns[k] holds countPerChannel codes for the k-th channel of the
 * group's channel list (PRL_AO_Group_Setup); the result is interleaved,
 * update after update, channels in list order (countPerChannel x channels
 * codes).  layout: 1 = for loading into the FIFO (PRL_AO_Group_FIFOLoad),
 * 0 = for playing from memory; on this family both layouts are this
 * interleaved one; `buffer` must hold countPerChannel x channels codes.
 * PRL_ERR_NOT_READY if the group is not set up; PRL_ERR_NULL_POINTER when
 * buffer, patterns or a table of the list is missing;
 * PRL_ERR_INVALID_ARGUMENT for a countPerChannel of 0 or another layout. */
PRL_Status PRL_AO_ContBufferComposeAll(uint16_t card, uint16_t group, uint32_t countPerChannel,
                                       uint16_t* buffer, const uint16_t* const* patterns,
                                       uint16_t layout);

/* Play `count` codes of the first registered buffer on one channel (in
 * double-buffer mode `count` codes of each of the first two registered
 * buffers, alternately), `iterations` times (0 = without end), one code
 * every updateInterval ticks.  iterationBreak: ticks the output holds the
 * last code between two passes (0 = none; not used in double-buffer mode,
 * where iterations are ignored too).  mode: PRL_SYNCH_OP or PRL_ASYNCH_OP.
 * Triggering per PRL_AO_Config with group field 0: with an external trigger
 * each accepted trigger plays the `iterations` passes.
 *   updateInterval below 40 (faster than 1 MHz, the converters' fastest
 *   rate) and count 0 give PRL_ERR_INVALID_ARGUMENT; double-buffer mode
 *   with fewer than two registered buffers gives PRL_ERR_INVALID_BUFFER.
 *   A double-buffered output is never re-armed: re-trigger in double-buffer
 *   mode gives PRL_ERR_INVALID_ARGUMENT, as does PRL_SYNCH_OP for an output
 *   that would not end by itself (double-buffer mode, iterations 0, or
 *   re-trigger without a trigger limit).  A synchronous output is over when
 *   the call returns (a later check or clear gives PRL_ERR_NOT_RUNNING).
 *   PRL_ERR_BUSY while a single-channel output, a group A or group AB
 *   output, or (for channels 4-7) a group B output runs. */
PRL_Status PRL_AO_ContWriteChannel(uint16_t card, uint16_t channel, uint16_t bufId, uint32_t count,
                                   uint32_t iterations, uint32_t updateInterval,
                                   uint16_t iterationBreak, uint16_t mode);

/* As PRL_AO_ContWriteChannel for the numChannels channels listed in
 * channels[]: the buffer holds `count` updates of numChannels codes each,
 * interleaved in list order (count x numChannels codes; in double-buffer
 * mode per half). */
PRL_Status PRL_AO_ContWriteMultiChannels(uint16_t card, uint16_t numChannels,
                                         const uint16_t* channels, uint16_t bufId, uint32_t count,
                                         uint32_t iterations, uint32_t updateInterval,
                                         uint16_t iterationBreak, uint16_t mode);

/* Check an asynchronous output: *stopped = 1 once it has ended by itself
 * (one update interval after its last code), *count = codes output since
 * the start (every channel's code of an update counts). */
PRL_Status PRL_AO_AsyncCheck(uint16_t card, uint32_t* stopped, uint32_t* count);

/* Stop (clear) the single-channel output: stopMode 0 = at once, 1 = at the
 * end of the pass through the buffer under way (in double-buffer mode, of
 * the half under way; at once if waiting for a trigger or between two
 * passes; the call returns when the output has stopped, or early, with
 * PRL_ERR_INVALID_CARD or PRL_ERR_NOT_RUNNING, when another thread releases
 * the card or clears the output meanwhile).  *count = codes output.  The
 * output keeps its last code.  Also succeeds after the output ended by
 * itself.  May be called from a callback of the card. */
PRL_Status PRL_AO_AsyncClear(uint16_t card, uint32_t* count, uint16_t stopMode);

/* Ask whether a buffer of the double-buffered output has been played:
 * *halfReady = 1 once per played buffer (first buffer first, then
 * alternately), which the program may now refill.  A buffer is played when
 * its last code is due.  Buffers played while the program was not asking
 * are reported one per call, in the order played, so that the program's own
 * count of reports always names the buffer reported.
 * PRL_ERR_NOT_READY when the output runs out of double-buffer mode. */
PRL_Status PRL_AO_AsyncDblBufferHalfReady(uint16_t card, uint32_t* halfReady);

/* Install (mode 1) or remove (mode 0, callback and arg NULL) the extended
 * callback of an analog output event (PRL_AO_EVT_ codes 0..6: 0 end / end
 * of group A, 1 buffer played, 2 end of group B, 3 buffer played group B,
 * 4 trigger single channel / group A, 5 trigger group B, 6 trigger group
 * AB; a group AB output raises both 0 and 2 when it ends).  The callback
 * receives the event code and arg. */
PRL_Status PRL_AO_EventCallBackEx(uint16_t card, uint16_t mode, uint16_t event,
                                  PRL_EventCallbackEx callback, void* arg);

/* The same with a callback of the plain form, which receives the event
 * code as its one argument. */
PRL_Status PRL_AO_EventCallBack(uint16_t card, uint16_t mode, uint16_t event,
                                PRL_EventCallback callback);

/* ===========================================================================
 * Analog output groups (the Plover pair, PRL_FAMILY_PLOVER)
 * ===========================================================================
 * group: PRL_AO_GROUP_A (0, channels 0-3), PRL_AO_GROUP_B (4, channels
 * 4-7), PRL_AO_GROUP_AB (8, any of channels 0-7).  On models without groups
 * these calls give PRL_ERR_WRONG_MODEL, and so do groups B and AB on a
 * model with one group (PRL_CARD_MODELS gives each model's groups); any
 * other group value gives PRL_ERR_INVALID_ARGUMENT.  Each side
 * (A: channels 0-3, B: channels 4-7) has an on-board FIFO of
 * PRL_AO_FIFO_SIZE codes.  All channels of a group output are updated at the
 * same instants, one update interval apart, also both sides of group AB.
 *
 * Groups A and B may run at the same time; group AB needs both sides free,
 * and groups A and AB share their configuration and side A with the
 * single-channel output (PRL_ERR_BUSY while one of them runs).
 *
 * Timeline of a group output.  A burst begins at the start call (software
 * trigger) or at an accepted external trigger (count2 delay units later in
 * delay mode).  Each channel plays one code per update; a pass is
 * updateCount updates, a burst `iterations` passes.  A side has ended one
 * update interval after its last update.  With re-trigger the channels then
 * hold their last codes until the next accepted trigger; after the last
 * trigger of the re-trigger count (or at once without re-trigger) the output
 * ends by itself.  Events of a group output: 1 (group A and AB; 3 for group
 * B) when a buffer of a double-buffered output has been played (when its
 * last update is due), 4 / 5 / 6 (group A / B / AB) on each accepted
 * external trigger, 0 when side A has ended by itself and 2 when side B has
 * (group AB raises both).
 */

/* Set the channel list of a group: numChannels channels of channels[], each
 * of them on the group's side(s) (else PRL_ERR_INVALID_CHANNEL); entries
 * beyond numChannels are not read.  A count of 0, more than the group holds
 * (4, or 8 for AB) or a channel listed twice gives PRL_ERR_INVALID_ARGUMENT.
 * Replaces an earlier list of that group; PRL_ERR_BUSY while it runs. */
PRL_Status PRL_AO_Group_Setup(uint16_t card, uint16_t group, uint16_t numChannels,
                              const uint16_t* channels);

/* Load `count` codes of the registered buffer bufId into the on-board FIFO:
 * group A or B loads that side's FIFO; group AB takes an interleaved AB
 * buffer (code i belongs to the channel at position i modulo the list
 * length) and gives the codes of its A-side channels to FIFO A and those of
 * its B-side channels to FIFO B.  A load replaces what the side's FIFO held;
 * the codes are copied, so the buffer is free again on return.
 * PRL_ERR_FIFO_OVERFLOW if a side would get more than PRL_AO_FIFO_SIZE codes
 * (nothing is loaded then); PRL_ERR_NOT_READY for AB before its setup;
 * PRL_ERR_BUSY while an output of a group on that side runs.  The FIFOs are
 * emptied by PRL_AO_ContBufferReset. */
PRL_Status PRL_AO_Group_FIFOLoad(uint16_t card, uint16_t group, uint32_t bufId, uint32_t count);

/* Start the waveform output of a group (always returns at once; the output
 * runs on).
 *   bufId        PRL_AO_FIFO_BUFFER (0xFFFF): play the FIFO; each side plays
 *                its FIFO interleaved over its channels of the list (a side
 *                without channels in the list plays nothing); otherwise a
 *                registered buffer holding the interleaved codes of the whole
 *                list, update after update
 *   bufId2       the second buffer in double-buffer mode, else unused (0)
 *   updateCount  updates (codes per channel) per pass; 0 = all the FIFO
 *                holds (FIFO only; each side then has its own pass length)
 *   iterations   passes per burst (0 = without end)
 *   updateInterval  ticks between updates
 *   start        PRL_AO_GROUP_START (1); other values are invalid
 * In double-buffer mode (PRL_AO_AsyncDblBufferMode) a start from buffers
 * plays updateCount updates of bufId and of bufId2 alternately, bufId first,
 * without end; iterations are then not used.  A start from the FIFO is not
 * double-buffered.  Triggering per PRL_AO_Config of the group.
 * PRL_ERR_NOT_READY before the group's setup or when a side with channels in
 * the list has an empty FIFO; PRL_ERR_INVALID_BUFFER for an id not
 * registered; PRL_ERR_BUFFER_OVERFLOW when updateCount x channels does not
 * fit a buffer (or a side's FIFO); PRL_ERR_INVALID_ARGUMENT for an
 * updateCount of 0 with a buffer, an updateInterval of 0 or another start
 * value; PRL_ERR_BUSY as above. */
PRL_Status PRL_AO_Group_WFM_Start(uint16_t card, uint16_t group, uint32_t bufId, uint32_t bufId2,
                                  uint32_t updateCount, uint32_t iterations,
                                  uint32_t updateInterval, uint16_t start);

/* Check a group output: *finished gets PRL_AO_GROUP_DONE_A (1) once side A
 * has ended by itself, plus PRL_AO_GROUP_DONE_B (2) for side B (group A: 1,
 * group B: 2, group AB: 3 when both are done; a side without channels in the
 * list counts as done when the other has); *count = updates done since the
 * start.  The flag keeps its value until the clear.  PRL_ERR_NOT_RUNNING
 * when the group was not started or has been cleared. */
PRL_Status PRL_AO_Group_WFM_AsyncCheck(uint16_t card, uint16_t group, uint8_t* finished,
                                       uint32_t* count);

/* Stop (clear) a group output: stopMode as PRL_AO_AsyncClear; *count =
 * updates done.  The channels keep their last codes.  Also succeeds after
 * the output ended by itself; PRL_ERR_NOT_RUNNING when nothing was started
 * or it was already cleared.  Events of the group still pending are
 * dropped, and on return no callback of the group's events runs (unless the
 * call is made from inside it); the callbacks stay installed for a later
 * start.  With autoReset 1 in the group's configuration the buffer
 * registrations are dropped and the FIFOs emptied (when no other output of
 * the card runs). */
PRL_Status PRL_AO_Group_WFM_AsyncClear(uint16_t card, uint16_t group, uint32_t* count,
                                       uint16_t stopMode);

/* ===========================================================================
 * Digital ports
 * ===========================================================================
 * port: PRL_PORT_A (0), PRL_PORT_B (1), PRL_PORT_C (2, both halves),
 * PRL_PORT_CL (3), PRL_PORT_CH (4); others give PRL_ERR_INVALID_PORT.
 * After registration every port is an input.
 */

/* Make a port an input (direction 1) or an output (2). */
PRL_Status PRL_DIO_PortConfig(uint16_t card, uint16_t port, uint16_t direction);

/* Read a port: *value = its lines (8 bits, 4 for a half of C), zero-extended;
 * an output port reads back what was written to it. */
PRL_Status PRL_DI_ReadPort(uint16_t card, uint16_t port, uint32_t* value);

/* Write a port's output latch (bits beyond the port's width are ignored);
 * the lines follow when the port is an output. */
PRL_Status PRL_DO_WritePort(uint16_t card, uint16_t port, uint32_t value);

/* ===========================================================================
 * General-purpose timer/counter (16 bits wide; counters 0 and 1)
 * ===========================================================================
 * A counter argument other than 0 or 1 gives PRL_ERR_INVALID_CHANNEL.  The
 * count is 16 bits wide and wraps (65535 + 1 is 0, 0 - 1 is 65535).  The
 * gate is active while GPTCn_GATE is high (low with PRL_GCTR_POL_GATE_LOW);
 * its active edge is the edge that makes it active.
 *
 * Simulated cards: the gate and source inputs of both counters carry the
 * signals of the configuration's [counter] section, a square wave on the
 * gate (free-running, rising edges at whole periods from the moment the
 * library was loaded) and a steady clock on the source.  The UP/DOWN pin is
 * not wired: it reads low.  While a program polls a measurement closely (two
 * counter calls less than 8192 counts apart), a single long pause between two
 * calls moves the count by at most 8192, so that a program that extends the
 * 16-bit count by counting its wraps sees every wrap even when the host did
 * not run it for a while; the measured value is exact, and the measurement
 * ends that much later.
 */

/* Stop the counter and set its mode (1), source control, polarity, counts
 * and control parameters to their defaults (0); the count becomes 0. */
PRL_Status PRL_GCTR_Reset(uint16_t card, uint16_t counter);

/* Program the counter: it stops (until parameter 2 enables it again) and
 * the count becomes count1.
 * mode: PRL_GCTR_ mode 1..8:
 *   1 simple gated event counting: counts source edges while the gate is
 *     active, from count1, up or down (parameters 0 and 1); counts on from
 *     the count it holds when enabled again
 *   2 single period measurement: after the enable, waits for an active gate
 *     edge, counts source edges from count1 (up or down) until the next
 *     active edge, then stops with status DONE and holds the measured count
 *   3 single pulse-width measurement: the same from an active edge to the
 *     end of that active pulse
 *   4 simple gated pulse generation: counting source edges only while the
 *     gate is active, count1 edges inactive, then count2 active, then DONE
 *   5 simple triggered pulse generation: one such pulse, counting every
 *     source edge, after the first active gate edge
 *   6 re-triggered simple pulse generation: such a pulse after every active
 *     gate edge; an edge during a pulse starts it again
 *   7 single-triggered continuous pulses: after the first active gate edge, a
 *     pulse train of count1 edges inactive / count2 active
 *   8 continuous gated pulses: that pulse train while the gate is active
 *     (held while it is inactive)
 *   Without PRL_GCTR_SRC_GATE_PIN the gate is always active and has no
 *   edges: modes 5 to 7 start at the enable, modes 2 and 3 never end.
 *   The pulse modes count down whatever the direction; the output line and
 *   status bit 0 follow the pulses (inverted with PRL_GCTR_POL_OUT_LOW).
 * srcCtrl: PRL_GCTR_SRC_ bits (4 = gate from the gate pin, 8 = count edges
 * of the source pin instead of the timebase); polarity: PRL_GCTR_POL_ bits;
 * count1, count2: as the mode says; the pulse modes need both 1 or more.  A
 * mode, bit or count out of range gives PRL_ERR_INVALID_ARGUMENT and changes
 * nothing. */
PRL_Status PRL_GCTR_Setup(uint16_t card, uint16_t counter, uint16_t mode, uint16_t srcCtrl,
                          uint16_t polarity, uint16_t count1, uint16_t count2);

/* Set a control parameter: 0 = direction source (0 software, 1 UP/DOWN
 * pin), 1 = direction (0 down, 1 up), 2 = enable (1 count, 0 stop); values
 * other than 0 and 1, and other parameters, give PRL_ERR_INVALID_ARGUMENT.
 * A direction change takes effect at once in event counting, at the next
 * enable in the other modes.  Enabling a counter that counts changes
 * nothing; enabling a stopped one starts a measurement or pulse sequence
 * from its beginning.  Stopping holds the count and the DONE bit. */
PRL_Status PRL_GCTR_Control(uint16_t card, uint16_t counter, uint16_t param, uint16_t value);

/* Read the count (16 bits, zero-extended); after a measurement has finished,
 * the measured count; in the pulse modes the edges left of the current
 * inactive or active part. */
PRL_Status PRL_GCTR_Read(uint16_t card, uint16_t counter, uint32_t* value);

/* Read the status word: PRL_GCTR_STS_ bits (bit 3, 8 = finished: a
 * measurement or a single pulse of mode 4 or 5; cleared by the next setup,
 * reset or enable). */
PRL_Status PRL_GCTR_Status(uint16_t card, uint16_t counter, uint16_t* status);

/* ===========================================================================
 * Calibration
 * ===========================================================================
 */

/* Run the automatic calibration of every analog input and output path of
 * the card; returns when it is complete (this may take a while: on a
 * simulated card 3 s of its clock, during which the library serves other
 * calls).  PRL_ERR_BUSY while an operation or another calibration runs on
 * the card, PRL_ERR_CALIBRATION when a path cannot be calibrated (a
 * simulated card fails with the status its configuration gives), and
 * PRL_ERR_INVALID_CARD when the card was released meanwhile.  The resulting
 * constants are read with the model's readouts below. */
PRL_Status PRL_DB_Auto_Calibration_ALL(uint16_t card);

/* Calibration readouts.  `card` is the card handle (the programs pass 0, the
 * handle of the first card the process registered); a card of another model
 * gives PRL_ERR_WRONG_MODEL, a channel the card does not have
 * PRL_ERR_INVALID_CHANNEL, a polarity or setting above 1
 * PRL_ERR_INVALID_ARGUMENT.  Gain errors are relative, in percent of full
 * scale; offset errors are in least significant bits of the converter.
 * polarity / setting: 0 = unipolar, 1 = bipolar.  The readouts give the
 * card's constants also before a calibration in this process.  A simulated
 * card's errors are small and stable (a few codes at most), or listed in its
 * configuration. */

/* Fulmar AD: gain error, bipolar offset error, unipolar offset error,
 * high-gain bipolar offset error, in this order. */
PRL_Status Fulmar_Acquire_AD_Error(uint16_t card, float* gainErr, float* bipolarOffsetErr,
                                   float* unipolarOffsetErr, float* highGainBipolarOffsetErr);

/* Fulmar DA, channel 0 or 1: OFFSET first, GAIN second. */
PRL_Status Fulmar_Acquire_DA_Error(uint16_t card, uint16_t channel, uint16_t polarity,
                                   float* offsetErr, float* gainErr);

/* Gannet AD: the same four values in the same order as Fulmar. */
PRL_Status Gannet_Acquire_AD_Error(uint16_t card, float* gainErr, float* bipolarOffsetErr,
                                   float* unipolarOffsetErr, float* highGainBipolarOffsetErr);

/* Gannet DA, channel 0 or 1: OFFSET first, GAIN second. */
PRL_Status Gannet_Acquire_DA_Error(uint16_t card, uint16_t channel, uint16_t polarity,
                                   float* offsetErr, float* gainErr);

/* Plover pair AD, setting 0 or 1: GAIN first, OFFSET second. */
PRL_Status Plover_Acquire_AD_Error(uint16_t card, uint16_t setting, float* gainErr,
                                   float* offsetErr);

/* Plover pair DA, any analog output channel of the model: GAIN first,
 * OFFSET second (the opposite order of the Fulmar/Gannet readout). */
PRL_Status Plover_Acquire_DA_Error(uint16_t card, uint16_t channel, uint16_t polarity,
                                   float* gainErr, float* offsetErr);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ===========================================================================
 * C++ convenience
 * ===========================================================================
 * Sample words and 32-bit counters may be held signed or unsigned by a
 * program.  These inline overloads accept the other signedness of the same
 * width and call the C functions above; they add no behaviour.  Define
 * PRL_NO_CXX_OVERLOADS to leave them out.
 */
#if defined(__cplusplus) && !defined(PRL_NO_CXX_OVERLOADS)
#include <type_traits>

namespace prl_detail {
/* true for T = the signed or unsigned variant of U (not const) */
template <class T, class U>
struct same_word {
    static constexpr bool value =
        std::is_integral<T>::value && !std::is_const<T>::value && !std::is_same<T, bool>::value &&
        std::is_same<typename std::make_unsigned<typename std::conditional<
                         std::is_integral<T>::value && !std::is_same<T, bool>::value, T,
                         unsigned>::type>::type,
                     typename std::make_unsigned<U>::type>::value;
};
template <class U, class T>
inline U* as(T* p) {
    static_assert(same_word<T, U>::value, "prlio: pointer to an integer of the wrong width");
    return reinterpret_cast<U*>(p);
}
template <class U, class T>
inline const U* as_const(const T* p) {
    static_assert(same_word<T, U>::value, "prlio: pointer to an integer of the wrong width");
    return reinterpret_cast<const U*>(p);
}
}  // namespace prl_detail

template <class T>
inline PRL_Status PRL_AI_ReadChannel(uint16_t card, uint16_t channel, T* code) {
    return PRL_AI_ReadChannel(card, channel, prl_detail::as<int16_t>(code));
}
template <class T>
inline PRL_Status PRL_AI_ScanReadChannels(uint16_t card, uint16_t n, const uint16_t* ch, T* codes) {
    return PRL_AI_ScanReadChannels(card, n, ch, prl_detail::as<int16_t>(codes));
}
template <class T>
inline PRL_Status PRL_AI_SimuReadChannel(uint16_t card, uint16_t n, const uint16_t* ch, T* codes) {
    return PRL_AI_SimuReadChannel(card, n, ch, prl_detail::as<int16_t>(codes));
}
template <class T>
inline PRL_Status PRL_AO_SimuWriteChannel(uint16_t card, uint16_t n, const T* codes) {
    return PRL_AO_SimuWriteChannel(card, n, prl_detail::as_const<uint16_t>(codes));
}
template <class T, class C>
inline PRL_Status PRL_AI_GetActiveBuffer(uint16_t card, T** samples, C* count) {
    static_assert(prl_detail::same_word<T, int16_t>::value, "prlio: samples are 16-bit words");
    return PRL_AI_GetActiveBuffer(card, reinterpret_cast<int16_t**>(samples),
                                  prl_detail::as<uint32_t>(count));
}
template <class A, class B>
inline PRL_Status PRL_AI_AsyncCheck(uint16_t card, A* stopped, B* count) {
    return PRL_AI_AsyncCheck(card, prl_detail::as<uint32_t>(stopped),
                             prl_detail::as<uint32_t>(count));
}
template <class A, class B>
inline PRL_Status PRL_AI_AsyncClear(uint16_t card, A* startPos, B* count) {
    return PRL_AI_AsyncClear(card, prl_detail::as<uint32_t>(startPos),
                             prl_detail::as<uint32_t>(count));
}
template <class A, class B>
inline PRL_Status PRL_AI_AsyncDblBufferHalfReady(uint16_t card, A* halfReady, B* stopped) {
    return PRL_AI_AsyncDblBufferHalfReady(card, prl_detail::as<uint32_t>(halfReady),
                                          prl_detail::as<uint32_t>(stopped));
}
template <class A>
inline PRL_Status PRL_AI_AsyncDblBufferOverrun(uint16_t card, uint16_t op, A* overrun) {
    return PRL_AI_AsyncDblBufferOverrun(card, op, prl_detail::as<uint16_t>(overrun));
}
template <class A, class B, class C>
inline PRL_Status PRL_AI_AsyncReTrigNextReady(uint16_t card, A* ready, B* stopped, C* blockNumber) {
    return PRL_AI_AsyncReTrigNextReady(card, prl_detail::as<uint32_t>(ready),
                                       prl_detail::as<uint32_t>(stopped),
                                       prl_detail::as<uint16_t>(blockNumber));
}
template <class A, class B>
inline PRL_Status PRL_AO_AsyncCheck(uint16_t card, A* stopped, B* count) {
    return PRL_AO_AsyncCheck(card, prl_detail::as<uint32_t>(stopped),
                             prl_detail::as<uint32_t>(count));
}
template <class A>
inline PRL_Status PRL_AO_AsyncClear(uint16_t card, A* count, uint16_t stopMode) {
    return PRL_AO_AsyncClear(card, prl_detail::as<uint32_t>(count), stopMode);
}
template <class A>
inline PRL_Status PRL_AO_AsyncDblBufferHalfReady(uint16_t card, A* halfReady) {
    return PRL_AO_AsyncDblBufferHalfReady(card, prl_detail::as<uint32_t>(halfReady));
}
template <class A, class B>
inline PRL_Status PRL_AO_Group_WFM_AsyncCheck(uint16_t card, uint16_t group, A* finished,
                                              B* count) {
    return PRL_AO_Group_WFM_AsyncCheck(card, group, prl_detail::as<uint8_t>(finished),
                                       prl_detail::as<uint32_t>(count));
}
template <class A>
inline PRL_Status PRL_AO_Group_WFM_AsyncClear(uint16_t card, uint16_t group, A* count,
                                              uint16_t stopMode) {
    return PRL_AO_Group_WFM_AsyncClear(card, group, prl_detail::as<uint32_t>(count), stopMode);
}
template <class A>
inline PRL_Status PRL_DI_ReadPort(uint16_t card, uint16_t port, A* value) {
    return PRL_DI_ReadPort(card, port, prl_detail::as<uint32_t>(value));
}
template <class A>
inline PRL_Status PRL_GCTR_Read(uint16_t card, uint16_t counter, A* value) {
    return PRL_GCTR_Read(card, counter, prl_detail::as<uint32_t>(value));
}
template <class A>
inline PRL_Status PRL_GCTR_Status(uint16_t card, uint16_t counter, A* status) {
    return PRL_GCTR_Status(card, counter, prl_detail::as<uint16_t>(status));
}
#endif /* __cplusplus && !PRL_NO_CXX_OVERLOADS */

#endif /* PRLIO_PRLIO_H */
