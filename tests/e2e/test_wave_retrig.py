"""The endless re-triggered output: one report per trigger from the
callback, the waveform replayed on each, a run without triggers, and the
failure paths."""

import math
import re
import time
import unittest

from harness import fault, real_clock, Session

RECORD = {"PRLIO_SIM_RECORD": "rec.txt"}
SINE = [2048] + [2048 + int(2047 * math.sin(k * 0.001953125 * 3.14159)) for k in range(1, 4096)]
EXIT_PAUSE = "\r\nPress ENTER to exit the program. \r\n"


def start(config, menu="5"):
    s = Session("ao-endless-retrig", config=config, env=RECORD)
    s.expect("This program demonstrates Infinite re-trigger DA\r\n")
    s.expect("Please select a card type: ")
    s.sendline(menu)
    s.expect("Please input a card number: ")
    s.sendline("0")
    return s


def finish(s):
    """Ends the wait with a key, then the exit pause with ENTER."""
    s.key("q", until=EXIT_PAUSE)
    s.sendline("")
    return s.wait_exit()


def recorded_codes(s):
    return [int(l.split()[4]) for l in s.read("rec.txt").splitlines() if not l.startswith("#")]


class EndlessRetrigger(unittest.TestCase):
    @real_clock("triggers and reports counted between keys in wall time")
    def test_three_triggers_three_reports_counting_up(self):
        with start("[trigger]\nfirst = 0.05\nperiod = 0.1\ncount = 3\n") as s:
            s.expect("trigger cnt: 3\r")
            self.assertEqual(finish(s), 0)
            out = s.output()
            begin = float(re.search(r" Start time for DMA operation is: (\d+\.\d{6}) sec\n",
                                    out).group(1))
            reports = re.findall(
                r"trg: evt_4\|cardtype_2\|cardid_0\n"
                r"trg time for DMA operation is: (\d+\.\d{6}) sec\n"
                r"trigger cnt: (\d+)\r", out)
            self.assertEqual([n for _, n in reports], ["1", "2", "3"])
            times = [float(t) for t, _ in reports]
            self.assertTrue(begin < times[0] < times[1] < times[2], (begin, times))
            self.assertGreater(times[0] - begin, 0.04)
            self.assertNotIn("finish", out)
            # Each trigger plays the table twice.
            self.assertEqual(recorded_codes(s), SINE * 6)
            tail = s.trace()[-4:]
            self.assertEqual(tail, ["PRL_AO_AsyncClear(0, *, 1) = 0",
                                    "PRL_AO_EventCallBackEx(0, 0, 4, NULL, NULL) = 0",
                                    "PRL_AO_EventCallBackEx(0, 0, 0, NULL, NULL) = 0",
                                    "PRL_Release_Card(0) = 0"])
            self.assertIn("PRL_AO_Config(0, 0, 34, 0, 0, 0, 1) = 0", s.trace())
            self.assertIn("PRL_AO_ContWriteChannel(0, 0, 0, 4096, 2, 40, 40, 2) = 0", s.trace())

    def test_without_triggers_nothing_is_reported(self):
        with start("[trigger]\nenabled = false\n", menu="6") as s:
            s.expect("Data count : \r\n")
            self.assertEqual(finish(s), 0)
            after = s.output().split("Data count : \n", 1)[1]
            self.assertNotIn("trg", after)
            self.assertEqual(recorded_codes(s), [])

    def test_failures(self):
        # (faulty call, message, calls after it, exit status)
        release = ["PRL_Release_Card"]
        cases = [
            ("PRL_Register_Card", "Register_Card error=-3\n", [], 1),
            ("PRL_AO_CH_Config", "PRL_AO_CH_Config error=-3\n", release, 255),
            ("PRL_AO_Config", "PRL_AO_Config error=-3\n", release, 255),
            ("PRL_AO_ContBufferSetup", "PRL_AO_ContBufferSetup error=-3 for the 1st buffer\n",
             release, 255),
            ("PRL_AO_ContWriteChannel", "PRL_AO_ContWriteChannel error=-3\n",
             ["PRL_AO_ContBufferReset", "PRL_Release_Card"], 255),
        ]
        for call, message, after, status in cases:
            with self.subTest(call=call), start(fault(call, -3)) as s:
                self.assertEqual(s.wait_exit(), status)
                self.assertTrue(s.output().endswith(message), s.output()[-80:])
                calls = s.calls()
                self.assertEqual(calls[calls.index(call) + 1:], after)

    @real_clock("a run left to play until a key in wall time")

    def test_failed_callback_installs_leave_the_run_silent(self):
        with start("[trigger]\ncount = 2\n" + fault("PRL_AO_EventCallBackEx", -3, count=2)) as s:
            s.expect("Data count : \r\n")
            time.sleep(0.4)
            self.assertEqual(finish(s), 0)
            self.assertNotIn("trg", s.output())
            self.assertEqual(recorded_codes(s), SINE * 4)


if __name__ == "__main__":
    unittest.main()
