"""The Kestrel/Lapwing polled-input programs: readings, model prompt,
failures."""

import unittest

import harness
from harness import dc, fault

# dc level, code shown by ai-single-read, its volts, code shown by
# ai-scan-poll, its volts.  A level of -0.0002 V converts to round(-0.65536),
# the code -1.
CODES = [
    (10.0, "0x7fff", "9.9997", "7fff", "10.00"),
    (-10.0, "0x8000", "-10.0000", "8000", "-10.00"),
    (-0.0002, "0xffff", "-0.0003", "ffff", "-0.00"),
    (5 / 3276.8, "0x005", "0.0015", "0005", "0.00"),
]


def start(program, config=None, model="0", number="0"):
    return harness.start(program, config, number=number, model=model)


class SingleRead(unittest.TestCase):
    def test_code_and_volts_of_a_dc_level(self):
        with start("ai-single-read", dc(2.5)) as s:
            s.expect("Register_Card successful\n".replace("\n", "\r\n"))
            s.expect("      input value :  0x2000\r\n          voltage :  2.5000\r\n")
            s.expect("\r\nGet AI voltage directly:\r\n CH0:\r\n          voltage :  2.5000\r\n")
            s.expect("             press Any Key to stop \r\n\33[H\33[J")  # the next pass
            s.key("q", until_exit=True)
            self.assertEqual(s.status, 0)
            self.assertEqual(s.calls()[:2], ["PRL_Register_Card", "PRL_AI_CH_Config"])
            self.assertEqual(s.calls("PRL_AI_CH_Config"), ["PRL_AI_CH_Config(0, 0, 1) = 0"])
            self.assertEqual(s.calls()[-1], "PRL_Release_Card")
            out = s.output()
            self.assertTrue(out.startswith(
                "\33[H\33[JThis program inputs data from AD CH-0 of Kestrel/Lapwing.\n"
                "Card Type: (0) Kestrel or (1) Lapwing ? 0\n"
                "Please input a card number: 0\nRegister_Card successful\n\33[H\33[J"
                "Get AI Hexadecimal value and transform to voltage :\n CH0:\n"))
            self.assertIn("          voltage :  2.5000\n\n\n\n\n\n"
                          "             press Any Key to stop \n\33[H\33[J", out)

    def test_codes_at_the_ends_of_the_range(self):
        for level, code, volts, _, _ in CODES:
            with self.subTest(level=level), start("ai-single-read", dc(level)) as s:
                s.expect("      input value :  %s\r\n          voltage :  %s\r\n"
                         "\r\nGet AI voltage directly:\r\n CH0:\r\n"
                         "          voltage :  %s\r\n" % (code, volts, volts))
                s.key("q", until_exit=True)
                self.assertEqual(s.status, 0)

    def test_failures_release_the_card(self):
        cases = [
            ("PRL_AI_CH_Config", 0, "Please input a card number: 0\nRegister_Card successful\n"
             "PRL_AI_CH_Config error=-8"),
            ("PRL_AI_ReadChannel", 0, "\33[H\33[JPRL_AI_ReadChannel error=-8"),
            ("PRL_AI_ReadChannel", 1, "stop \n\33[H\33[JPRL_AI_ReadChannel error=-8"),
            # what the pass printed before the failure stays on the screen
            ("PRL_AI_VReadChannel", 0, "      input value :  0x2000\n          voltage :  2.5000\n"
             "PRL_AI_VReadChannel error=-8"),
        ]
        for call, skip, tail in cases:
            config = dc(2.5) + fault(call, -8, skip=skip)
            with self.subTest(call=call, skip=skip), start("ai-single-read", config) as s:
                self.assertEqual(s.wait_exit(), 255)
                self.assertTrue(s.output().endswith(tail), s.output()[-300:])
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])


class ScanPoll(unittest.TestCase):
    def test_four_channels_in_columns(self):
        config = "".join(dc(level, channel=ch) for ch, (level, *_) in enumerate(CODES))
        with start("ai-scan-poll", config, model="1") as s:
            s.expect("\33[H\33[J                Ch0       Ch1       Ch2       Ch3\r\n"
                     " input value :  %s      %s      %s      %s\r\n"
                     "     voltage :  %s      %s      %s      %s\r\n\r\n"
                     "\r\n\r\n\r\n\r\n\r\n                    press and hold ANY key to stop \r\n"
                     % tuple([c[3] for c in CODES] + [c[4] for c in CODES]))
            s.key("q", until_exit=True)
            self.assertEqual(s.status, 0)
            out = s.output()
            self.assertTrue(out.startswith(
                "\33[H\33[JThis program inputs data from CH-0 to CH-3 of Kestrel/Lapwing.\n"
                "Card Type: (0) Kestrel or (1) Lapwing ? 1\n"
                "Please input a card number: 0\n\33[H\33[J"))  # no success line
            trace = s.trace()
            self.assertEqual(trace[:3], ["PRL_Register_Card(8, 0) = 0",
                                         "PRL_AI_CH_Config(0, 65535, 1) = 0",
                                         "PRL_AI_ScanReadChannels(0, 4, *, *) = 0"])
            self.assertEqual(trace[-1], "PRL_Release_Card(0) = 0")

    def test_failures_release_the_card(self):
        cases = [
            ("PRL_AI_CH_Config", 0, "Please input a card number: 0\nPRL_AI_CH_Config error=-6"),
            ("PRL_AI_ScanReadChannels", 2, "stop \n\33[H\33[JPRL_AI_ScanReadChannels error=-6"),
        ]
        for call, skip, tail in cases:
            with self.subTest(call=call), start("ai-scan-poll", fault(call, -6, skip=skip)) as s:
                self.assertEqual(s.wait_exit(), 255)
                self.assertTrue(s.output().endswith(tail), s.output()[-300:])
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])


class ModelAndRegistration(unittest.TestCase):
    def test_zero_selects_kestrel(self):
        # Any answer but 0 is Lapwing; one that is not a number keeps the
        # answer's initial 0.
        for answer, code in [("0", 7), ("1", 8), ("2", 8), ("-1", 8), ("Lapwing", 7)]:
            for program in ["ai-single-read", "ai-scan-poll"]:
                with self.subTest(program=program, answer=answer), \
                        start(program, model=answer, number="3") as s:
                    s.expect("stop ")
                    s.key("q", until_exit=True)
                    self.assertEqual(s.trace()[0], "PRL_Register_Card(%d, 3) = 0" % code)

    def test_registration_failure(self):
        for program in ["ai-single-read", "ai-scan-poll"]:
            with self.subTest(program=program), start(program, number="9") as s:
                self.assertEqual(s.wait_exit(), 255)
                self.assertTrue(s.output().endswith("card number: 9\nRegister_Card error=-3"))
                self.assertEqual(s.calls(), ["PRL_Register_Card"])


if __name__ == "__main__":
    unittest.main()
