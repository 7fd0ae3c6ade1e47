"""Group waveform output from the on-board FIFO on Kestrel and Lapwing:
what each channel plays (in the output recording), the timing reports, the
completion loop and every failure path.

The other group test files take their waveform tables and helpers from
here (imported as a module, so that these tests run only once)."""

import math
import re
import time
import unittest

import harness
from harness import check_failure, fault

FAST = "time_scale = 20\n"
PI = 3.14159


# -- the programs' waveform tables ----------------------------------------

def sine_after(n, step):
    """Sine, first form: trunc16(sin(x) x 2047.0) + 2048."""
    return [int(math.sin(i * step * PI) * 2047.0) + 2048 for i in range(n)]


def sine_before(n, step):
    """Sine, second form: low 16 bits of trunc32(sin(x) x 2047.0 + 2048.0)."""
    return [int(math.sin(i * step * PI) * 2047.0 + 2048.0) & 0xFFFF
            for i in range(n)]


def triangle(n=4096):
    return [i + 2048 if i < 2048 else 4095 - (i - 2048) for i in range(n)]


def square(n=4096):
    return [0 if i < 2048 else 4095 for i in range(n)]


def sawtooth(n):
    return [(i + 2048) % 4096 for i in range(n)]


def sine_and_sawtooth(n=16384):
    return [int(math.sin(i * 0.0001220703125 * PI) * 2047.0 + 2048.0) & 0xFFFF
            if i % 2 == 0 else (i + 2048) % 4096 for i in range(n)]


def sine_per_thousand(n=20000):
    return [int(math.sin(i / 1000.0 * PI) * 2047.0 + 2048.0) & 0xFFFF
            for i in range(n)]


PATTERN1 = sine_after(4096, 0.001953125)
PATTERN4 = sine_after(4096, 0.00048828125)


# -- running a program ----------------------------------------------------

def crlf(text):
    return text.replace("\n", "\r\n")


def start(program, model=None, config=FAST, number="0", record=True):
    """Starts a program and answers its model prompt (when `model` is given)
    and its card-number prompt."""
    env = {"PRLIO_SIM_RECORD": "rec.txt"} if record else None
    return harness.start(program, config=config, number=number, model=model, env=env)


def recorded(s):
    """The codes each output channel played, in order."""
    channels = {}
    try:
        text = s.read("rec.txt")
    except FileNotFoundError:  # nothing played yet
        return channels
    if not text.endswith("\n"):  # read while the card is writing
        text = text[:text.rfind("\n") + 1]
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        _, _, _, channel, code = line.split()
        channels.setdefault(int(channel), []).append(int(code))
    return channels


def wait_for(condition, timeout=20):
    """Waits until `condition()` holds (the card runs on its own meanwhile)."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("condition not reached")
        time.sleep(0.05)


CHECK_TAIL = ["PRL_AO_Group_WFM_AsyncCheck", "PRL_AO_Group_WFM_AsyncClear",
          "PRL_AO_ContBufferReset", "PRL_Release_Card"]


def check_start_failures(test, programs, config, cases):
    """A failure table of group programs: for each program of `programs`
    (the model's name the second item of its row) and each case (failing
    call, skip, message, calls at the end), the call fails once after `skip`
    good answers under `config`, the registration with -3 and any other call
    with -7; the program ends with 255, `message` (the model's name put in)
    as the last thing it wrote and its last calls as given."""
    for program, (_, model, *_) in programs.items():
        for call, skip, message, tail in cases:
            status = -3 if call == "PRL_Register_Card" else -7
            rule = fault(call, status, skip=skip, count=1)
            with test.subTest(program=program, call=call, skip=skip), \
                    start(program, config=config + rule, record=False) as s:
                check_failure(test, s, message.format(model=model), 255, tail=tail)


def ends_normally(test, s):
    test.assertEqual(s.wait_exit(), 0)
    calls = s.calls()
    test.assertEqual(calls.count("PRL_Release_Card"), 1)
    test.assertEqual(calls[-1], "PRL_Release_Card")
    return calls


def elapsed_usec(test, s):
    m = re.search(r" The time for DMA operation is: (\d+) usec\n", s.output())
    test.assertIsNotNone(m, s.output())
    return int(m.group(1))


TIME_LINE = r" (Start|End) time for DMA operation is: \d+\.\d{6} sec\n"

REG = "Error -3 trying to open Kestrel/Lapwing\n"


# -- the programs -------------------------------------------------------------

class FourShapes(unittest.TestCase):
    def test_each_channel_plays_its_shape_ten_times(self):
        cases = [
            # answer, channels and their tables, group
            ("0", {0: PATTERN1, 1: triangle()}, 0),
            ("2", {0: PATTERN1, 1: triangle()}, 0),       # anything but 1 is Kestrel
            ("1", {0: PATTERN1, 1: triangle(), 4: square(), 5: PATTERN4}, 8),
        ]
        for answer, tables, group in cases:
            with self.subTest(answer=answer), start("ao-four-shapes-fifo", answer) as s:
                calls = ends_normally(self, s)
                self.assertIn("This program outputs data from AO CHs of Kestrel/Lapwing"
                              " in 100000 Hz.\nThe size of each channel is 4096. "
                              "The iteration is 10.\n\nPress any key to start the "
                              "operation.\n", s.output())
                n = len(tables)
                self.assertEqual(s.calls("PRL_Register_Card"),
                                 [f"PRL_Register_Card({7 if n == 2 else 8}, 0) = 0"])
                self.assertEqual(s.calls("PRL_AO_ContBufferComposeAll"),
                                 [f"PRL_AO_ContBufferComposeAll(0, {group}, 4096, *, *, 1) = 0"])
                self.assertEqual(s.calls("PRL_AO_Group_FIFOLoad"),
                                 [f"PRL_AO_Group_FIFOLoad(0, {group}, 0, {n * 4096}) = 0"])
                self.assertEqual(s.calls("PRL_AO_Group_WFM_Start"),
                                 [f"PRL_AO_Group_WFM_Start(0, {group}, 65535, 0, 0, 10, 400, 1) = 0"])
                self.assertEqual(calls[-3:], ["PRL_AO_Group_WFM_AsyncClear",
                                              "PRL_AO_ContBufferReset", "PRL_Release_Card"])
                played = recorded(s)
                self.assertEqual(sorted(played), sorted(tables))
                for channel, table in tables.items():
                    self.assertEqual(played[channel], table * 10, f"channel {channel}")
                # 40960 updates at 100000 a second, at 20 times the speed.
                self.assertGreaterEqual(elapsed_usec(self, s), 409600 // 20)


class FifoLoad(unittest.TestCase):
    def test_sine_and_on_lapwing_sawtooth_from_the_two_fifos(self):
        sine = sine_before(8192, 0.000244140625)
        saw = sawtooth(8192)
        cases = [
            ("0", 0, {k: sine[k::4] for k in range(4)}),
            ("1", 8, {**{k: sine[k::4] for k in range(4)},
                      **{4 + k: saw[k::4] for k in range(4)}}),
        ]
        for answer, group, tables in cases:
            with self.subTest(answer=answer), start("ao-group-fifo-load", answer) as s:
                ends_normally(self, s)
                self.assertIn("The size of buffer is 8192. The iteration is 10.\n", s.output())
                loads = s.calls("PRL_AO_Group_FIFOLoad")
                if group == 8:
                    self.assertEqual(loads, ["PRL_AO_Group_FIFOLoad(0, 0, 0, 8192) = 0",
                                             "PRL_AO_Group_FIFOLoad(0, 4, 1, 8192) = 0"])
                else:
                    self.assertEqual(loads, ["PRL_AO_Group_FIFOLoad(0, 0, 0, 8192) = 0"])
                self.assertEqual(s.calls("PRL_AO_Config"),
                                 [f"PRL_AO_Config(0, {group}, 0, 0, 0, 0, 0) = 0"])
                self.assertEqual(s.calls("PRL_AO_Group_WFM_Start"),
                                 [f"PRL_AO_Group_WFM_Start(0, {group}, 65535, 0, 0, 10, 400, 1) = 0"])
                played = recorded(s)
                self.assertEqual(sorted(played), sorted(tables))
                for channel, table in tables.items():
                    self.assertEqual(played[channel], table * 10, f"channel {channel}")
                self.assertGreaterEqual(elapsed_usec(self, s), 204800 // 20)


class FifoCycle(unittest.TestCase):
    def test_two_delayed_triggers_each_play_the_fifo_ten_times(self):
        with start("ao-fifo-cycle", "1") as s:
            calls = ends_normally(self, s)
            self.assertIn("This program outputs data from AO CHs in 100000 Hz.\nThe size of"
                          " buffer is 4096. The iteration is 2.\n\nPress any key to start "
                          "the operation.\n\nThis program demonstrates Double Buffered DA\n\n", s.output())
            self.assertEqual(s.calls("PRL_AO_Config"), ["PRL_AO_Config(0, 16, 38, 2, 100, 0, 0) = 0"])
            self.assertEqual(s.calls("PRL_AO_Group_Setup"), ["PRL_AO_Group_Setup(0, 0, 1, *) = 0"])
            self.assertEqual(s.calls("PRL_AO_Group_WFM_Start"),
                             ["PRL_AO_Group_WFM_Start(0, 0, 65535, 0, 0, 10, 400, 1) = 0"])
            self.assertEqual(calls[-3:], ["PRL_AO_Group_WFM_AsyncClear",
                                          "PRL_AO_ContBufferReset", "PRL_Release_Card"])
            out = s.output()
            self.assertEqual([m.group(1) for m in re.finditer(TIME_LINE, out)], ["Start", "End"])
            self.assertEqual(recorded(s), {0: sine_before(4096, 0.001953125) * 20})

    def test_a_key_leaves_a_wait_for_triggers_that_never_come(self):
        config = FAST + "[trigger]\nenabled = false\n"
        with start("ao-fifo-cycle", "0", config=config) as s:
            s.expect(" Start time for DMA operation is: ")
            s.key("x", until_exit=True)
            self.assertEqual(s.status, 252)
            self.assertIn("\nWaiting for the end of the group output abandoned by a key press.\n",
                          s.output())
            self.assertNotIn(" End time", s.output())
            self.assertEqual(s.calls()[-3:], ["PRL_AO_Group_WFM_AsyncClear",
                                              "PRL_AO_ContBufferReset", "PRL_Release_Card"])
            self.assertNotIn(0, recorded(s))


class PloverFifo(unittest.TestCase):
    def test_eight_periods_ten_times_without_a_screen_clear(self):
        with start("plover-ao-fifo", "1") as s:
            calls = ends_normally(self, s)
            self.assertIn("This program outputs data from AO CH-0 of Kestrel/Lapwing in "
                          "100000 Hz.\nThe size of buffer is 8192. The iteration is 10.\n", s.output())
            self.assertFalse(s.output().startswith("\33[H\33[J"))
            self.assertEqual(calls[-3:], ["PRL_AO_Group_WFM_AsyncClear",
                                          "PRL_AO_ContBufferReset", "PRL_Release_Card"])
            self.assertEqual(len(re.findall(TIME_LINE, s.output())), 2)
            self.assertEqual(recorded(s), {0: sine_before(8192, 0.001953125) * 10})


class KeysDuringTheRun(unittest.TestCase):
    def test_keys_do_not_stop_a_run_that_can_still_end_by_itself(self):
        # At time scale 1 each run lasts 0.4 s to 0.8 s; keys pressed all
        # the while are not taken, and the run ends as designed.
        cases = [("plover-ao-fifo", "1", " End time for DMA operation is: "),
                 ("ao-four-shapes-fifo", "0", " The time for DMA operation is: "),
                 ("ao-group-dma", "0", " End time for DMA operation is: ")]
        for program, model, end in cases:
            with self.subTest(program=program), \
                    start(program, model, config="time_scale = 1\n", record=False) as s:
                s.wait_call("PRL_AO_Group_WFM_Start")
                s.key("x", until_exit=True)
                self.assertEqual(s.status, 0)
                self.assertIn(end, s.output())
                self.assertNotIn("abandoned", s.output())
                self.assertEqual(s.calls().count("PRL_Release_Card"), 1)


class Failures(unittest.TestCase):
    # program, model answer, failing call, skip, message, calls at the end
    CASES = [
        ("ao-four-shapes-fifo", "1", "PRL_Register_Card", 0, REG, ["PRL_Register_Card"]),
        ("ao-four-shapes-fifo", "1", "PRL_AO_CH_Config", 0, "PRL_AO_CH_Config error=-7",
         ["PRL_AO_CH_Config", "PRL_Release_Card"]),
        ("ao-four-shapes-fifo", "1", "PRL_AO_Group_Setup", 0, "PRL_AO_Group_Setup error=-7",
         ["PRL_AO_Group_Setup", "PRL_Release_Card"]),
        ("ao-four-shapes-fifo", "1", "PRL_AO_ContBufferComposeAll", 0,
         "PRL_AO_ContBufferComposeAll Error -7 \n",
         ["PRL_AO_ContBufferComposeAll", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
        ("ao-four-shapes-fifo", "0", "PRL_AO_ContBufferSetup", 0,
         "PRL_AO_ContBuffersetup Error -7 \n",
         ["PRL_AO_ContBufferSetup", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
        ("ao-four-shapes-fifo", "1", "PRL_AO_Group_FIFOLoad", 0, "PRL_AO_Group_FIFOLoad Error -7 \n",
         ["PRL_AO_Group_FIFOLoad", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
        ("ao-four-shapes-fifo", "1", "PRL_AO_Config", 0, "PRL_AO_Config Error -7 \n",
         ["PRL_AO_Config", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
        ("ao-four-shapes-fifo", "0", "PRL_AO_Group_WFM_Start", 0,
         "PRL_AO_Group_WFM_Start Error -7 \n",
         ["PRL_AO_Group_WFM_Start", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),

        ("ao-group-fifo-load", "0", "PRL_Register_Card", 0, REG, ["PRL_Register_Card"]),
        ("ao-group-fifo-load", "0", "PRL_AO_CH_Config", 0, "PRL_AO_CH_Config error=-7",
         ["PRL_AO_CH_Config", "PRL_Release_Card"]),
        ("ao-group-fifo-load", "1", "PRL_AO_Group_Setup", 0, "PRL_AO_Group_Setup error=-7",
         ["PRL_AO_Group_Setup", "PRL_Release_Card"]),
        ("ao-group-fifo-load", "1", "PRL_AO_ContBufferSetup", 0, "PRL_AO_ContBufferSetup error=-7",
         ["PRL_AO_ContBufferSetup", "PRL_Release_Card"]),
        ("ao-group-fifo-load", "1", "PRL_AO_ContBufferSetup", 1,
         "PRL_AO_ContBufferSetup#1 Error -7 \n",
         ["PRL_AO_ContBufferSetup", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
        ("ao-group-fifo-load", "0", "PRL_AO_Group_FIFOLoad", 0, "PRL_AO_Group_FIFOLoad Error -7 \n",
         ["PRL_AO_Group_FIFOLoad", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
        ("ao-group-fifo-load", "1", "PRL_AO_Group_FIFOLoad", 1, "PRL_AO_Group_FIFOLoad Error -7 \n",
         ["PRL_AO_Group_FIFOLoad", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
        ("ao-group-fifo-load", "1", "PRL_AO_Config", 0, "PRL_AO_Config Error -7 \n",
         ["PRL_AO_Config", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
        ("ao-group-fifo-load", "1", "PRL_AO_Group_WFM_Start", 0,
         "PRL_AO_Group_WFM_Start Error -7 \n",
         ["PRL_AO_Group_WFM_Start", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),

        ("ao-fifo-cycle", "0", "PRL_Register_Card", 0, REG, ["PRL_Register_Card"]),
        ("ao-fifo-cycle", "0", "PRL_AO_CH_Config", 0, "PRL_AO_CH_Config Error -7 \n",
         ["PRL_AO_CH_Config", "PRL_Release_Card"]),
        ("ao-fifo-cycle", "0", "PRL_AO_Group_Setup", 0, "PRL_AO_Group_Setup Error -7 \n",
         ["PRL_AO_Group_Setup", "PRL_Release_Card"]),
        ("ao-fifo-cycle", "0", "PRL_AO_Config", 0, "PRL_AO_Config Error -7 \n",
         ["PRL_AO_Config", "PRL_Release_Card"]),
        ("ao-fifo-cycle", "0", "PRL_AO_ContBufferSetup", 0, "PRL_AO_ContBufferSetup Error -7 \n",
         ["PRL_AO_ContBufferSetup", "PRL_Release_Card"]),
        ("ao-fifo-cycle", "0", "PRL_AO_Group_FIFOLoad", 0, "PRL_AO_Group_FIFOLoad Error -7 \n",
         ["PRL_AO_Group_FIFOLoad", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
        ("ao-fifo-cycle", "0", "PRL_AO_Group_WFM_Start", 0, "PRL_AO_Group_WFM_Start Error -7 \n",
         ["PRL_AO_Group_WFM_Start", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),

        ("plover-ao-fifo", "0", "PRL_Register_Card", 0, "PRL_Register_Card Error: -3\n",
         ["PRL_Register_Card"]),
        ("plover-ao-fifo", "0", "PRL_AO_CH_Config", 0, "PRL_AO_CH_Config Error -7 \n",
         ["PRL_AO_CH_Config", "PRL_Release_Card"]),
        ("plover-ao-fifo", "0", "PRL_AO_Group_Setup", 0, "PRL_AO_Group_Setup Error -7 \n",
         ["PRL_AO_Group_Setup", "PRL_Release_Card"]),
        ("plover-ao-fifo", "0", "PRL_AO_Config", 0, "PRL_AO_Config Error -7 \n",
         ["PRL_AO_Config", "PRL_Release_Card"]),
        ("plover-ao-fifo", "0", "PRL_AO_ContBufferSetup", 0, "PRL_AO_ContBufferSetup Error -7 \n",
         ["PRL_AO_ContBufferSetup", "PRL_Release_Card"]),
        # The one load failure without a reset.
        ("plover-ao-fifo", "0", "PRL_AO_Group_FIFOLoad", 0, "PRL_AO_Group_FIFOLoad Error -7 \n",
         ["PRL_AO_Group_FIFOLoad", "PRL_Release_Card"]),
        ("plover-ao-fifo", "0", "PRL_AO_Group_WFM_Start", 0, "PRL_AO_Group_WFM_Start Error -7 \n",
         ["PRL_AO_Group_WFM_Start", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),

        # A completion check that fails ends the wait at once: no further
        # check, the output stopped, the buffers reset, the card released.
        ("plover-ao-fifo", "0", "PRL_AO_Group_WFM_AsyncCheck", 0,
         "PRL_AO_Group_WFM_AsyncCheck Error -7 \n", CHECK_TAIL),
        ("ao-fifo-cycle", "0", "PRL_AO_Group_WFM_AsyncCheck", 3,
         "PRL_AO_Group_WFM_AsyncCheck Error -7 \n", CHECK_TAIL),
        ("ao-four-shapes-fifo", "1", "PRL_AO_Group_WFM_AsyncCheck", 0,
         "PRL_AO_Group_WFM_AsyncCheck Error -7 \n", CHECK_TAIL),
    ]

    def test_each_failing_call_is_reported_and_cleaned_up(self):
        for program, model, call, skip, message, tail in self.CASES:
            status = -3 if call == "PRL_Register_Card" else -7
            config = FAST + fault(call, status, skip=skip, count=1)
            with self.subTest(program=program, call=call, skip=skip), \
                    start(program, model, config=config, record=False) as s:
                check_failure(self, s, message, 255, tail=tail)

    def test_calls_whose_status_is_not_looked_at(self):
        # The Kestrel configuration of ao-group-fifo-load, and the status of
        # the clear and the reset at the end, change nothing.
        for call in ("PRL_AO_Config", "PRL_AO_Group_WFM_AsyncClear", "PRL_AO_ContBufferReset"):
            config = FAST + fault(call, -7)
            with self.subTest(call=call), \
                    start("ao-group-fifo-load", "0", config=config, record=False) as s:
                ends_normally(self, s)
                self.assertIn(" The time for DMA operation is: ", s.output())


if __name__ == "__main__":
    unittest.main()
