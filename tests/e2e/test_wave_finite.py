"""The finite waveform programs: what the card played (the output
recording), the printed times, the re-triggered passes, and the failure
paths, checked ones and unchecked ones alike."""

import math
import re
import time
import unittest

from harness import calls_after, fault, real_clock, start

RECORD = {"PRLIO_SIM_RECORD": "rec.txt"}
NO_TRIGGER = "[trigger]\nenabled = false\n"


def sine(n, pi):
    return [2048] + [2048 + int(2047 * math.sin(k * 0.001953125 * pi)) for k in range(1, n)]


def recording(s):
    """What the card played: (simulated seconds, channel, code) per code."""
    rows = []
    for line in s.read("rec.txt").splitlines():
        if line.startswith("#"):
            continue
        t, _model, _number, channel, code = line.split()
        rows.append((float(t), int(channel), int(code)))
    return rows


def menu_start(program, config="", menu="1", number="0"):
    return start(program, config, number=number, menu=menu, env=RECORD)


def fixed_start(program, config="", number="0"):
    return start(program, config, number=number, env=RECORD)


class BlockDma(unittest.TestCase):
    @real_clock("real-time pacing of the output")
    def test_two_passes_of_the_table_between_the_printed_times(self):
        with menu_start("ao-block-dma") as s:
            self.assertEqual(s.wait_exit(), 0)
            out = s.output()
            self.assertIn(
                "\x1b[H\x1b[JThis program outputs data from AO CH-0 in 100000 Hz.\n"
                "The size of buffer is 8192. The iteration is 2.\n\n"
                "Press any key to start the operation.\n\n", out)
            start, end = (float(a + "." + b) for a, b in re.findall(
                r" (?:Start|End) time for DMA operation is: (\d+)\.(\d{6}) sec\n", out))
            self.assertGreaterEqual(end - start, 0.16384)
            self.assertLess(end - start, 0.5)

            rec = recording(s)
            self.assertEqual([c for _, _, c in rec], sine(8192, 3.14159) * 2)
            self.assertEqual({ch for _, ch, _ in rec}, {0})
            self.assertAlmostEqual(rec[-1][0] - rec[0][0], 0.16383, places=6)

            self.assertEqual(s.calls("PRL_Register_Card"), ["PRL_Register_Card(6, 0) = 0"])
            self.assertEqual(s.calls("PRL_AO_CH_Config"), ["PRL_AO_CH_Config(0, 0, 1, 0, 10) = 0"])
            self.assertEqual(s.calls("PRL_AO_Config"), ["PRL_AO_Config(0, 0, 0, 0, 0, 0, 1) = 0"])
            self.assertEqual(s.calls("PRL_AO_ContWriteChannel"),
                             ["PRL_AO_ContWriteChannel(0, 0, 0, 8192, 2, 400, 1, 2) = 0"])
            calls = s.calls()
            self.assertEqual(calls[-2:], ["PRL_AO_AsyncClear", "PRL_Release_Card"])
            self.assertEqual(s.calls("PRL_AO_AsyncClear"), ["PRL_AO_AsyncClear(0, *, 0) = 0"])

    def test_failures(self):
        # (faulty call, message, calls after the message, exit status)
        cases = [
            ("PRL_Register_Card", "Error -3 trying to open device\n", [], 255),
            ("PRL_AO_CH_Config", "PRL_AO_CH_Config Error -3 \n", ["PRL_Release_Card"], 255),
            ("PRL_AO_Config", "PRL_AO_Config Error -3 \n", ["PRL_Release_Card"], 255),
            ("PRL_AO_ContBufferSetup", "PRL_AO_ContBufferSetup Error -3 \n",
             ["PRL_Release_Card"], 255),
            ("PRL_AO_ContWriteChannel", "PRL_AO_ContWriteChannel Error -3 \n",
             ["PRL_AO_ContBufferReset", "PRL_Release_Card"], 255),
            # A check that fails ends the wait rather than spinning on a flag
            # that is never set.
            ("PRL_AO_AsyncCheck", "PRL_AO_AsyncCheck Error -3 \n",
             ["PRL_AO_AsyncClear", "PRL_Release_Card"], 255),
        ]
        for call, message, after, status in cases:
            with self.subTest(call=call), menu_start("ao-block-dma", fault(call, -3)) as s:
                self.assertEqual(s.wait_exit(), status)
                out = s.output()
                self.assertIn(message, out)
                self.assertNotIn("End time", out)
                self.assertEqual(calls_after(s, call), after)


class RetriggeredFinite(unittest.TestCase):
    def test_four_triggers_each_play_two_passes_then_it_ends(self):
        # Pulses every 0.1 s; each trigger plays for 0.164 s, so every other
        # pulse comes during a pass and is ignored.
        config = "time_scale = 4\n[trigger]\nfirst = 0.05\nperiod = 0.1\n"
        with menu_start("ao-retrig-digital", config, menu="5") as s:
            self.assertEqual(s.wait_exit(), 0)
            self.assertNotIn("time for DMA", s.output())
            self.assertEqual(s.calls("PRL_AO_Config"), ["PRL_AO_Config(0, 0, 34, 4, 0, 0, 1) = 0"])
            rec = recording(s)
            self.assertEqual([c for _, _, c in rec], sine(8192, 3.14159) * 8)
            starts = [rec[i][0] for i in range(0, len(rec), 16384)]
            gaps = [round(b - a, 6) for a, b in zip(starts, starts[1:])]
            self.assertEqual(gaps, [0.2, 0.2, 0.2])

    def test_no_key_ends_the_wait_for_triggers(self):
        with menu_start("ao-retrig-digital", NO_TRIGGER) as s:
            time.sleep(0.3)
            for _ in range(3):
                s.send("q")
                time.sleep(0.1)
            self.assertTrue(s.child.isalive())
            self.assertEqual(recording(s), [])


class FixedModelWave(unittest.TestCase):
    PROGRAMS = [("fulmar-ao-wave", "Fulmar", 2), ("gannet-ao-wave", "Gannet", 3)]

    def test_ten_passes_of_8000_codes_with_a_step_after_each(self):
        for program, model, code in self.PROGRAMS:
            with self.subTest(program=program), \
                    fixed_start(program, "time_scale = 4\n") as s:
                self.assertEqual(s.wait_exit(), 0)
                self.assertIn(
                    f"\x1b[H\x1b[JThis program outputs data from AO CH-0 of {model} in 100000 Hz.\n"
                    "The size of buffer is 8000. The iteration is 10.\n\n"
                    "Press any key to start the operation.\nPlease input a card number: ",
                    s.output())
                codes = [c for _, _, c in recording(s)]
                self.assertEqual(codes, sine(8000, math.pi) * 10)
                for i in range(7999, len(codes) - 1, 8000):
                    self.assertEqual((codes[i], codes[i + 1]), (153, 2048))
                self.assertEqual(s.calls("PRL_Register_Card"), [f"PRL_Register_Card({code}, 0) = 0"])
                self.assertEqual(s.calls("PRL_AO_ContWriteChannel"),
                                 ["PRL_AO_ContWriteChannel(0, 0, 0, 8000, 10, 400, 400, 2) = 0"])
                self.assertEqual(s.calls()[-2:], ["PRL_AO_AsyncClear", "PRL_Release_Card"])

    def test_unchecked_calls_still_report_their_failures_and_the_wait_ends(self):
        # (faulty call, messages, whether the output still plays)
        cases = [
            ("PRL_AO_CH_Config", ["PRL_AO_CH_Config Error -3 \n"], True),
            ("PRL_AO_Config", ["PRL_AO_Config Error -3 \n"], True),
            ("PRL_AO_ContBufferSetup", ["PRL_AO_ContBufferSetup Error -3 \n",
                                        "PRL_AO_ContWriteChannel Error -10 \n",
                                        "PRL_AO_AsyncCheck Error -12 \n"], False),
            ("PRL_AO_ContWriteChannel", ["PRL_AO_ContWriteChannel Error -3 \n",
                                         "PRL_AO_AsyncCheck Error -12 \n"], False),
            ("PRL_AO_AsyncCheck", ["PRL_AO_AsyncCheck Error -3 \n"], True),
        ]
        for call, messages, plays in cases:
            with self.subTest(call=call), \
                    fixed_start("fulmar-ao-wave", "time_scale = 20\n" + fault(call, -3)) as s:
                self.assertEqual(s.wait_exit(), 255)
                out = s.output()
                self.assertEqual(re.findall(r"PRL_\w+ Error -?\d+ \n", out), messages)
                self.assertEqual(len(recording(s)) > 0, plays)
                self.assertEqual(s.calls()[-2:], ["PRL_AO_AsyncClear", "PRL_Release_Card"])

    def test_registration_failure(self):
        for program, model, _ in self.PROGRAMS:
            with self.subTest(program=program), \
                    fixed_start(program, fault("PRL_Register_Card", -3)) as s:
                self.assertEqual(s.wait_exit(), 255)
                self.assertTrue(s.output().endswith(f"Error -3 trying to open {model}\n"))
                self.assertEqual(s.calls(), ["PRL_Register_Card"])


if __name__ == "__main__":
    unittest.main()
