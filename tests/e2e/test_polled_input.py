"""The Kestrel/Lapwing polled-input programs: readings, model prompt,
failures."""

import unittest

from harness import Session, dc, fault


def start(program, config, model="0", number="0"):
    s = Session(program, config=config)
    s.expect("Card Type: (0) Kestrel or (1) Lapwing ? ")
    s.sendline(model)
    s.expect("Please input a card number: ")
    s.sendline(number)
    return s


class SingleRead(unittest.TestCase):
    def test_code_and_volts_of_a_dc_level(self):
        with start("ai-single-read", dc(2.5)) as s:
            s.expect("Register_Card successful\n".replace("\n", "\r\n"))
            s.expect("      input value :  0x2000\r\n          voltage :  2.5000\r\n")
            s.expect("\r\nGet AI voltage directly:\r\n CH0:\r\n          voltage :  2.5000\r\n")
            s.expect("             press Any Key to stop ")
            s.key("q", until_exit=True)
            self.assertEqual(s.status, 0)
            self.assertEqual(s.calls()[:2], ["PRL_Register_Card", "PRL_AI_CH_Config"])
            self.assertEqual(s.calls("PRL_AI_CH_Config"), ["PRL_AI_CH_Config(0, 0, 1) = 0"])
            self.assertEqual(s.calls()[-1], "PRL_Release_Card")

    def test_failures_release_the_card(self):
        cases = [
            ("PRL_AI_CH_Config", "PRL_AI_CH_Config error=-8"),
            ("PRL_AI_ReadChannel", "PRL_AI_ReadChannel error=-8"),
            ("PRL_AI_VReadChannel", "PRL_AI_VReadChannel error=-8"),
        ]
        for call, message in cases:
            with self.subTest(call=call), start("ai-single-read", fault(call, -8)) as s:
                s.expect(message)
                self.assertEqual(s.wait_exit(), 255)
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])


if __name__ == "__main__":
    unittest.main()
