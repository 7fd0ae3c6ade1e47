"""The one-point output programs: the voltage dialogue, the codes shown and
written, the continue prompt, and every failure path."""

import unittest

import harness
from harness import fault

MENU8 = ("--------------------------------------------\n"
         "0. Avocet\n1. Bittern\n2. Curlew\n3. Dunlin\n4. Egret\n5. Fulmar\n"
         "6. Gannet\n7. Jacana\n"
         "--------------------------------------------\n"
         "Please select a card type: ")
PROMPT = " Please input output Voltage value in [-10v ~ +10v]:"
CONTINUE = "                 press (C)ontinue or Quit :"


def start(program, config=None, menu="5", number="0", env=None):
    s = harness.start(program, config, number=number, menu=menu, env=env)
    s.expect(PROMPT)
    return s


def recorded_codes(s):
    """(channel, code) of every code the card drove, from its recording."""
    lines = s.read("rec.txt").splitlines()
    return [(int(l.split()[3]), int(l.split()[4])) for l in lines if not l.startswith("#")]


class Dialogue(unittest.TestCase):
    # voltage typed, voltage shown, code written, DA0 shown, DA0/DA1 shown
    VOLTAGES = [
        ("-10", "-10.000000", 0, "0x0", "0x0"),
        ("0", "0.000000", 2047, "0x7ff", "0x7ff"),
        ("10", "10.000000", 4095, "0xfff", "0xfff"),
        ("5", "5.000000", 3071, "0xbff", "0xbff"),
        ("0.1", "0.100000", 2067, "0x813", "0x813"),
        ("10.5", "10.500000", 4197, "0x1065", "0x1065"),
        ("-10.5", "-10.500000", 65434, "0xff9a", "0xffffff9a"),
    ]

    def run_voltages(self, program, line, shown_column):
        """Types every voltage of the table; the finished session (its
        scratch directory is gone, what it left is kept on it)."""
        with start(program, env={"PRLIO_SIM_RECORD": "rec.txt"}) as s:
            for i, row in enumerate(self.VOLTAGES):
                typed, volts, _, *shown = row
                s.sendline(typed)
                s.expect(line % (volts, shown[shown_column]) + "\r\n" + CONTINUE)
                if i + 1 < len(self.VOLTAGES):
                    s.key("c" if i % 2 else "C", until="\r\n\r\n" + PROMPT)
            s.key("q", until_exit=True)
            s.left = {"trace": s.trace(), "calls": s.calls(), "codes": recorded_codes(s),
                      "output": s.output()}
            return s

    def test_ao_single_value_writes_the_code_then_the_volts(self):
        s = self.run_voltages("ao-single-value", " Output Voltage : %s V (%s) ", 0)
        self.assertEqual(s.status, 255)  # this program returns -1 after a quit
        out = s.left["output"]
        self.assertTrue(out.startswith("\33[H\33[JThis program outputs data to DA0.\n" + MENU8))
        self.assertIn("Please input a card number: 0\n\n" + PROMPT, out)
        self.assertEqual(out.count("\n\n\n" + PROMPT), 0)
        self.assertEqual(out.count("\n\n" + PROMPT), len(self.VOLTAGES))
        writes = [l for l in s.left["trace"] if "WriteChannel" in l]
        expected = []
        for typed, _, code, *_ in self.VOLTAGES:
            expected += [f"PRL_AO_WriteChannel(0, 0, {code}) = 0",
                         f"PRL_AO_VWriteChannel(0, 0, {float(typed):g}) = 0"]
        self.assertEqual(writes, expected)
        calls = s.left["calls"]
        self.assertEqual(calls[:2], ["PRL_Register_Card", "PRL_AO_CH_Config"])
        self.assertIn("PRL_AO_CH_Config(0, 0, 1, 0, 10) = 0", s.left["trace"])
        self.assertEqual(calls[-1], "PRL_Release_Card")
        self.assertEqual(calls.count("PRL_Release_Card"), 1)

    def test_ao_pair_update_gives_both_outputs_the_same_code(self):
        s = self.run_voltages("ao-pair-update", " DA0/DA1 Output Voltage : %s V (%s) ", 1)
        self.assertEqual(s.status, 0)
        self.assertTrue(s.left["output"].startswith(
            "\33[H\33[JThis program outputs data to DA0 and DA1\n" + MENU8))
        trace = s.left["trace"]
        self.assertEqual(trace[1], "PRL_AO_CH_Config(0, 65535, 1, 0, 10) = 0")
        self.assertEqual([l for l in trace if "Write" in l],
                         ["PRL_AO_SimuWriteChannel(0, 2, *) = 0"] * len(self.VOLTAGES))
        expected = []
        for _, _, code, *_ in self.VOLTAGES:
            expected += [(0, code), (1, code)]
        self.assertEqual(s.left["codes"], expected)
        self.assertEqual(s.left["calls"].count("PRL_Release_Card"), 1)

    def test_an_entry_that_is_not_a_voltage_is_asked_again(self):
        # Nothing is written for it; what follows a number on its line is
        # part of that answer.
        with start("ao-pair-update") as s:
            s.sendline("volts")
            s.expect("\n" + PROMPT)
            s.sendline("nan")
            s.expect("\n" + PROMPT)
            s.sendline("2.5V")
            s.expect(" DA0/DA1 Output Voltage : 2.500000 V (0x9ff) ")
            s.key("c", until="\r\n\r\n" + PROMPT)
            s.sendline("-2.5")
            s.expect(" DA0/DA1 Output Voltage : -2.500000 V (0x5ff) ")
            s.key("q", until_exit=True)
            self.assertEqual(s.status, 0)
            self.assertEqual(len(s.calls("PRL_AO_SimuWriteChannel")), 2)

    def test_end_of_input_at_the_voltage_prompt(self):
        # Nothing more can be read: the card is released, nothing written.
        with start("ao-single-value") as s:
            s.send("\x04")
            self.assertEqual(s.wait_exit(), 4)
            self.assertTrue(s.output().endswith(PROMPT + "EOF error!"))
            self.assertEqual(s.calls()[-1], "PRL_Release_Card")
            self.assertEqual(s.calls("PRL_AO_WriteChannel"), [])

    def test_keys_at_the_continue_prompt(self):
        # Only c and C go on; ENTER, Ctrl-C (read as a byte, no signal) and
        # an arrow key (several bytes, the first one counts) end the loop.
        for key in ["\r", "\x03", "\x1b[A", "x"]:
            with self.subTest(key=key), start("ao-pair-update") as s:
                s.sendline("1")
                s.expect(CONTINUE)
                s.key(key, until_exit=True)
                self.assertEqual(s.status, 0)
                self.assertEqual(s.calls()[-1], "PRL_Release_Card")

    def test_a_key_typed_during_the_pause_is_dropped(self):
        with start("ao-single-value") as s:
            s.sendline("1")
            s.expect(" Output Voltage : 1.000000 V (0x8cc) ")
            s.send("q")  # before the prompt: lost when getch starts
            s.expect(CONTINUE)
            s.key("c", until="\r\n\r\n" + PROMPT)
            s.sendline("2")
            s.expect(CONTINUE)
            s.key("q", until_exit=True)
            self.assertEqual(len(s.calls("PRL_AO_WriteChannel")), 2)


class Failures(unittest.TestCase):
    def test_registration_fails_for_a_card_not_installed(self):
        for program in ["ao-single-value", "ao-pair-update"]:
            with self.subTest(program=program), \
                    harness.start(program, number="4", menu="5") as s:
                self.assertEqual(s.wait_exit(), 255)
                self.assertTrue(s.output().endswith("\nRegister_Card error=-3"))
                self.assertEqual(s.calls(), ["PRL_Register_Card"])

    def test_failed_calls_release_the_card(self):
        cases = [
            ("ao-single-value", "PRL_AO_CH_Config", "PRL_AO_CH_Config error=-6"),
            ("ao-pair-update", "PRL_AO_CH_Config", "PRL_AO_CH_Config error=-6"),
            ("ao-single-value", "PRL_AO_WriteChannel", "PRL_AO_WriteChannel error=-6"),
            ("ao-pair-update", "PRL_AO_SimuWriteChannel", "PRL_AO_SimuWriteChannel error=-6"),
        ]
        for program, call, message in cases:
            with self.subTest(program=program, call=call), \
                    harness.start(program, fault(call, -6), number="1", menu="6") as s:
                if call != "PRL_AO_CH_Config":
                    s.expect(PROMPT)
                    s.sendline("3")
                self.assertEqual(s.wait_exit(), 255)
                self.assertTrue(s.output().endswith(message), s.output())
                self.assertNotIn("Output Voltage", s.output())
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])
                if call == "PRL_AO_WriteChannel":
                    # The volts write has gone out before the failure is told.
                    self.assertEqual(s.calls()[-3:], ["PRL_AO_WriteChannel",
                                                      "PRL_AO_VWriteChannel",
                                                      "PRL_Release_Card"])

    def test_a_failed_volts_write_goes_unnoticed(self):
        with start("ao-single-value", fault("PRL_AO_VWriteChannel", "PRL_ERR_INVALID_CHANNEL")) as s:
            s.sendline("3")
            s.expect(" Output Voltage : 3.000000 V (0xa65) \r\n" + CONTINUE)
            s.key("q", until_exit=True)
            self.assertEqual(s.status, 255)
            self.assertEqual(s.calls("PRL_AO_VWriteChannel"), ["PRL_AO_VWriteChannel(0, 0, 3) = -6 PRL_ERR_INVALID_CHANNEL"])

    def test_a_failure_on_a_later_pass(self):
        with start("ao-pair-update", fault("PRL_AO_SimuWriteChannel", -13, skip=1)) as s:
            s.sendline("1")
            s.expect(CONTINUE)
            s.key("c", until="\r\n\r\n" + PROMPT)
            s.sendline("2")
            self.assertEqual(s.wait_exit(), 255)
            self.assertTrue(s.output().endswith(PROMPT + "2\nPRL_AO_SimuWriteChannel error=-13"))
            self.assertEqual(s.calls().count("PRL_Release_Card"), 1)


if __name__ == "__main__":
    unittest.main()
