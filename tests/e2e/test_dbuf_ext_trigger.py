"""The external-trigger double-buffer programs: "DmaData.dat" code by code,
the model prompt and save answer, the wait for the trigger, failures."""

import os
import unittest

import harness
from harness import check_failed_query, dc, fault, real_clock, Session

FAST = "time_scale = 10\n"
NO_TRIGGER = "[trigger]\nenabled = false\n"


def start(program, config, model="0", save="1", links=None):
    s = harness.start(program, config, model=model, links=links)
    s.expect("Save data to a file (DmaData.dat): Yes(1) or No(0)? ")
    s.sendline(save)
    return s


def run_until_key(s, shown="4000\r8000\r"):
    """Waits for the start banner and some halves, stops with a key; returns
    the total shown at the end."""
    s.expect("\r\n\r\n\r\nStart Data Conversion by External Trigger Signal on AFI0\r\n"
             " Press and hold ANY key to stop Opeartion.\r\n\r\n\r\nData count : \r\n")
    if shown:
        s.expect(shown)
    s.key("x", until="input data.")
    total = int(s.output().rsplit("\n\nTotal ", 1)[1].split(" ")[0])
    s.expect("\r\nPress ENTER to exit the program. ")
    s.sendline("")
    s.wait_exit()
    return total


def sample_line(code):
    return "0x%04x(%4.2fV)\n" % (code & 0xFFFF, code * 10 / 32768)


class Runs(unittest.TestCase):
    def test_levels_are_stored_as_code_and_volts(self):
        cases = [
            ("ai-ext-post-dbuf", -0.0002, "0xffff(-0.00V)\n"),
            ("ai-ext-delay-dbuf", 10.0, "0x7fff(10.00V)\n"),
            ("ai-ext-post-dbuf", -10.0, "0x8000(-10.00V)\n"),
        ]
        for program, volts, line in cases:
            with self.subTest(program=program, volts=volts), \
                    start(program, FAST + dc(volts)) as s:
                total = run_until_key(s)
                self.assertEqual(s.status, 0)
                self.assertGreaterEqual(total, 8000)
                self.assertEqual(total % 4000, 0)
                self.assertEqual(s.read("DmaData.dat"), "CH0 :\n" + line * total)
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])

    @real_clock("the run lasts until a key in wall time, the ramp of its samples is timed for that")

    def test_halves_are_stored_in_the_order_acquired(self):
        # A ramp rising 1 V a simulated second: every line is the code's
        # pattern and volts, and the values never fall back, so the halves
        # were taken from the two buffers in turn.
        ramp = '[[signal]]\nshape = "sawtooth"\namplitude = 10.0\nfrequency = 0.05\n'
        with start("ai-ext-post-dbuf", FAST + ramp) as s:
            total = run_until_key(s, "4000\r8000\r12000\r16000\r")
            lines = s.read("DmaData.dat").split("\n")
            self.assertEqual(lines[0], "CH0 :")
            self.assertEqual(lines[-1], "")
            codes = [int(l[2:6], 16) for l in lines[1:-1]]
            codes = [c - 65536 if c >= 32768 else c for c in codes]
            self.assertEqual(len(codes), total)
            self.assertEqual([l + "\n" for l in lines[1:-1]], [sample_line(c) for c in codes])
            self.assertEqual(codes, sorted(codes))
            self.assertLess(codes[0], codes[-1])

    def test_model_prompt_configuration_and_save_answer(self):
        cases = [
            # program, model answer, card-type code, trigger words, save answer, file
            ("ai-ext-delay-dbuf", "2", 7, "10, 1000", "1", True),
            ("ai-ext-delay-dbuf", "1", 8, "10, 1000", "0", False),
            ("ai-ext-post-dbuf", "2", 8, "2, 0", "2", False),
            ("ai-ext-post-dbuf", "0", 7, "2, 0", "1", True),
        ]
        for program, model, code, words, save, saved in cases:
            with self.subTest(program=program, model=model, save=save), \
                    start(program, FAST + dc(1.0), model=model, save=save) as s:
                total = run_until_key(s, "4000\r")
                self.assertEqual(s.status, 0)
                self.assertEqual(os.path.exists(s.path("DmaData.dat")), saved)
                self.assertEqual(s.trace()[:8], [
                    f"PRL_Register_Card({code}, 0) = 0",
                    "PRL_AI_CH_Config(0, 0, 1) = 0",
                    f"PRL_AI_Config(0, 0, {words}, 0, 0, 1) = 0",
                    "PRL_AI_AsyncDblBufferMode(0, 1) = 0",
                    "PRL_AI_ContBufferSetup(0, *, 4000, *) = 0",
                    "PRL_AI_ContBufferSetup(0, *, 4000, *) = 0",
                    "PRL_AI_ContReadChannel(0, 0, 1, 4000, 4000, 4000, 2) = 0",
                    "PRL_AI_AsyncDblBufferHalfReady(0, *, *) = 0",
                ])
                self.assertEqual(s.calls()[-2:], ["PRL_AI_AsyncClear", "PRL_Release_Card"])
                self.assertIn(f"\n\nTotal {total} input data.\n", s.output())

    def test_a_key_ends_the_wait_for_the_trigger(self):
        with start("ai-ext-post-dbuf", FAST + NO_TRIGGER) as s:
            total = run_until_key(s, shown=None)
            self.assertEqual(s.status, 0)
            self.assertEqual(total, 0)
            self.assertEqual(s.read("DmaData.dat"), "CH0 :\n")


class Failures(unittest.TestCase):
    def test_failed_calls_release_the_card(self):
        cases = [
            (fault("PRL_AI_CH_Config", -8), "PRL_AI_CH_Config error=-8"),
            (fault("PRL_AI_Config", -8), "PRL_AI_Config error=-8"),
            (fault("PRL_AI_AsyncDblBufferMode", -13), "PRL_AI_AsyncDblBufferMode error=-13"),
            (fault("PRL_AI_ContBufferSetup", -11, count=1), "PRL_AI_ContBufferSetup#0 error=-11"),
            (fault("PRL_AI_ContBufferSetup", -11, skip=1), "PRL_AI_ContBufferSetup#1 error=-11"),
            (fault("PRL_AI_ContReadChannel", -13), "PRL_AI_ContReadChannel error=-13"),
        ]
        for config, message in cases:
            with self.subTest(message=message), start("ai-ext-delay-dbuf", config) as s:
                s.expect(message)
                self.assertEqual(s.wait_exit(), 255)
                self.assertTrue(s.output().endswith(message))
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])

    def test_a_failing_half_ready_query_ends_the_run(self):
        # Halves stored before it stay in the file; no key is needed.
        cases = [("ai-ext-post-dbuf", 0, "CH0 :\n"),
                 ("ai-ext-delay-dbuf", 40, None)]
        for program, skip, content in cases:
            config = FAST + dc(1.0) + fault("PRL_AI_AsyncDblBufferHalfReady", -12, skip=skip)
            with self.subTest(program=program), start(program, config) as s:
                check_failed_query(self, s, "PRL_AI_AsyncDblBufferHalfReady",
                                   "PRL_AI_AsyncDblBufferHalfReady error=-12", 255,
                                   ["PRL_AI_AsyncClear"], skip=skip)
                self.assertNotIn("input data.", s.output())
                if content is not None:
                    self.assertEqual(s.read("DmaData.dat"), content)

    def test_registration_failure(self):
        s = Session("ai-ext-post-dbuf", config='[[card]]\nmodel = "Avocet"\nnumber = 0\n')
        with s:
            s.expect("? ")
            s.sendline("0")
            s.expect("Please input a card number: ")
            s.sendline("0")
            s.expect("Register_Card error=-3")
            self.assertEqual(s.wait_exit(), 255)
            self.assertEqual(s.calls(), ["PRL_Register_Card"])

    def test_data_file_that_cannot_be_created_or_written(self):
        cases = [
            (".", "DmaData.dat: Is a directory\r\n"),
            ("/dev/full", "DmaData.dat: No space left on device\r\n"),
        ]
        for target, message in cases:
            with self.subTest(message=message), \
                    start("ai-ext-post-dbuf", FAST, links={"DmaData.dat": target}) as s:
                s.expect(message)
                self.assertEqual(s.wait_exit(), 246)
                self.assertNotIn("Press ENTER", s.output())
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])


if __name__ == "__main__":
    unittest.main()
