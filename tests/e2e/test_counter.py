"""fulmar-counter-modes: the eight modes in order, the live count, the
measured period and pulse width, an endless wait left by a key, and the
registration failure."""

import re
import time
import unittest

from harness import check_failed_query, fault, real_clock, Session

CLEAR = "\33[H\33[J"
TRIGGER = " Connect the Trigger Signal to GPTC0_GATE ( Pin-14 )\n"
MEASURED = " Connect the Measured Signal to GPTC0_GATE ( Pin-14 )\n"
PERIODIC = " Connect the Periodic Trigger Signal to GPTC0_GATE ( Pin-14 )\n"
CLOCK = " and External Clock to GPTC0_SRC ( Pin-13 )\n"
CHECK = " Check the GPTC#0 status and press any key to continue \n"
END_MSR = " End of SinglePulseWidthMSR, please any key to continue\n"


def counter(gate_frequency=1000.0, gate_duty=0.5, time_scale=10):
    return (f"time_scale = {time_scale}\n[counter]\ngate_frequency = {gate_frequency}\n"
            f"gate_duty = {gate_duty}\n")


def pulse_screen(name, wiring, check=CHECK):
    return (f"{CLEAR}\n Begin of {name} for GPTC#0\n{wiring}"
            f" Press any key to end {name} testing\n{check}")


# The screens after step 1, each with the key that leaves it.
def later_screens(period, width):
    return [
        pulse_screen("SimpleGatedPulseGen", TRIGGER),
        pulse_screen("SimpleTrigPulseGen", TRIGGER),
        f"{CLEAR}\n Begin of SinglePeriodMSR for GPTC#0\n{MEASURED} Press any key to continue\n",
        f"\n\n value = {period}\n{END_MSR}",
        f"{CLEAR}\n Begin of SinglePulseWidthMSR for GPTC#0 \n{MEASURED}"
        " Press any key to continue\n",
        f" value = {width}\n{END_MSR}",
        pulse_screen("RetrigSimplePulseGen", PERIODIC),
        pulse_screen("SingleTrigContPulseGen", TRIGGER + CLOCK),
        pulse_screen("ContGatedPulseGen", TRIGGER + CLOCK,
                     " Check the GPTC#0 status and press any key to EXIT \n"),
    ]


def crlf(text):
    return text.replace("\n", "\r\n")


def pulse_calls(mode, control, count):
    return [f"PRL_GCTR_Reset(0, 0) = 0",
            f"PRL_GCTR_Setup(0, 0, {mode}, {control}, 0, {count}, {count}) = 0",
            "PRL_GCTR_Control(0, 0, 1, 0) = 0", "PRL_GCTR_Control(0, 0, 2, 1) = 0",
            "PRL_GCTR_Control(0, 0, 0, 0) = 0", "PRL_GCTR_Control(0, 0, 2, 0) = 0"]


EXPECTED_CALLS = (
    ["PRL_Register_Card(2, 0) = 0", "PRL_GCTR_Reset(0, 0) = 0",
     "PRL_GCTR_Setup(0, 0, 1, 4, 0, 4096, 0) = 0",
     "PRL_GCTR_Control(0, 0, 1, 0) = 0", "PRL_GCTR_Control(0, 0, 2, 1) = 0"]
    + pulse_calls(4, 4, 65535) + pulse_calls(5, 4, 65535)
    + ["PRL_GCTR_Reset(0, 0) = 0", "PRL_GCTR_Setup(0, 0, 2, 4, 0, 0, 0) = 0",
       "PRL_GCTR_Control(0, 0, 1, 1) = 0", "PRL_GCTR_Control(0, 0, 2, 1) = 0",
       "PRL_GCTR_Setup(0, 0, 3, 4, 0, 0, 0) = 0",
       "PRL_GCTR_Control(0, 0, 1, 1) = 0", "PRL_GCTR_Control(0, 0, 2, 1) = 0"]
    + pulse_calls(6, 4, 65535) + pulse_calls(7, 12, 2) + pulse_calls(8, 12, 2)
    + ["PRL_Release_Card(0) = 0"])


KEY = "@"  # pressed at every step; its echo, if a press comes early, is dropped


def walk(s, period, width):
    """Runs through all eight steps; gives the output of step 1's live
    display."""
    head = crlf(f"{CLEAR} Begin of SimpleGatedEventCNT for GPTC#0 \n{TRIGGER}"
                " Press any key to end SimpleGatedEventCNT testing\n")
    s.expect(head)
    s.expect("Counter: ")
    time.sleep(0.4)
    screens = later_screens(period, width)
    s.key(KEY, until=crlf(screens[0]), ignore_echo=True)
    live = s.output().split(head.replace("\r\n", "\n"), 1)[1].split(CLEAR, 1)[0]
    live = live.replace(KEY, "")
    # The key of step 1 is not seen by step 2, which waits for its own.
    time.sleep(0.3)
    assert "SimpleTrigPulseGen" not in s.output()
    for screen in screens[1:]:
        s.key(KEY, until=crlf(screen), ignore_echo=True)
    if s.child.isalive():
        s.key(KEY, until_exit=True)
    return live


class EightSteps(unittest.TestCase):
    def test_steps_in_order_with_their_lines_calls_and_live_count(self):
        with Session("fulmar-counter-modes", config=counter()) as s:
            live = walk(s, 40000, 20000)
            self.assertEqual(s.status, 0)
            # The live count stays on one line: each reading overwrites the
            # last, eight digits at least.
            self.assertNotIn("\n", live)
            readings = live.split("\r")
            self.assertEqual(readings[0], "")
            self.assertGreaterEqual(len(readings), 3)
            for r in readings[1:]:
                self.assertRegex(r, r"^ err:0  Counter: \d{8}$")
            # The counter calls of each step, in order; the reads and status
            # calls of the live display and the measurements left out.
            lines = s.trace()
            self.assertEqual(
                [l for l in lines if not re.match(r"PRL_GCTR_(Read|Status)\(", l)],
                EXPECTED_CALLS)
            self.assertGreaterEqual(len(s.calls("PRL_GCTR_Read")), 3)
            # Every pulse mode leaves a note of what its output did.
            notes = [l for l in open(s.trace_path) if l.startswith("# GPTC0")]
            for name in ("SimpleGatedPulseGen", "SimpleTrigPulseGen", "RetrigSimplePulseGen",
                         "SingleTrigContPulseGen", "ContGatedPulseGen"):
                self.assertTrue(any(name in n for n in notes), name)

    @real_clock("the live reading loop runs against a gate that moves by real time")

    def test_measurements_match_the_gate_also_when_the_readings_wrap(self):
        cases = [
            # 50 Hz, a quarter high: 800000 ticks (12 wraps of the count)
            # and 200000 (3 wraps).
            (50.0, 0.25, 800000, 200000),
            # 20 Hz, 0.1 high, at the real pace: 2000000 (30 wraps), 200000.
            (20.0, 0.1, 2000000, 200000),
            # Exactly 2**17 and 2**16 ticks: the last wrap falls between the
            # loop's last reading and the final one.
            (40e6 / 2**17, 0.5, 2**17, 2**16),
        ]
        for freq, duty, period, width in cases:
            scale = 10 if freq > 20 else 1
            with self.subTest(freq=freq), Session(
                    "fulmar-counter-modes", config=counter(freq, duty, scale)) as s:
                walk(s, period, width)
                self.assertEqual(s.status, 0)


class Failures(unittest.TestCase):
    def test_no_gate_signal_a_key_abandons_the_measurement(self):
        with Session("fulmar-counter-modes", config=counter(gate_frequency=0)) as s:
            s.expect("Counter: ")
            screens = later_screens(0, 0)
            for screen in screens[:3]:
                s.key(KEY, until=crlf(screen))
            time.sleep(0.3)  # measuring, with nothing on the gate
            s.key(KEY, until="Waiting for the measured signal abandoned by a key press.\r\n")
            self.assertEqual(s.wait_exit(), 252)
            self.assertNotIn("value =", s.output())
            self.assertEqual(s.trace()[-2:], ["PRL_GCTR_Control(0, 0, 2, 0) = 0",
                                              "PRL_Release_Card(0) = 0"])

    def test_a_failing_status_call_ends_the_measurement_as_a_failure(self):
        # A gate of 2 Hz keeps the first measurement going for many polls.
        for skip in (0, 5):
            config = counter(gate_frequency=2.0) + fault("PRL_GCTR_Status", -7, skip=skip)
            with self.subTest(skip=skip), Session("fulmar-counter-modes", config=config) as s:
                s.expect("Counter: ")
                for screen in later_screens(0, 0)[:3]:
                    s.key(KEY, until=crlf(screen))
                s.key(KEY, until="PRL_GCTR_Status error=-7\r\n")
                check_failed_query(self, s, "PRL_GCTR_Status", "PRL_GCTR_Status error=-7\n", 255,
                                   ["PRL_GCTR_Control"], skip=skip)
                self.assertNotIn("value =", s.output())

    def test_registration_failure_is_the_only_output(self):
        cases = [
            ('[[card]]\nmodel = "Fulmar"\nnumber = 1\n', "Register_Card error=-3\n"),
            ('[[card]]\nmodel = "Gannet"\n', "Register_Card error=-3\n"),
        ]
        for config, message in cases:
            with self.subTest(config=config), Session("fulmar-counter-modes",
                                                      config=config) as s:
                self.assertEqual(s.wait_exit(), 255)
                self.assertEqual(s.output(), message)
                self.assertEqual(s.calls(), ["PRL_Register_Card"])


if __name__ == "__main__":
    unittest.main()
