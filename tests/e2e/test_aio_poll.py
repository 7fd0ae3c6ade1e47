"""The Fulmar and Gannet polled input/output loops: the swapping output pair,
the two status-line formats, the card number read with prefixes, and the
registration failure."""

import re
import unittest

from harness import dc, start

BANNER = (" ******************************************************\n"
          " {model} AI/AO polling sample:\n"
          " *******************************************************\n\n"
          "Please input a card number: ")
HEADING = ("\n              press any key to terminate program .....\n\n"
           "  CH-1        Ch-2        CH-3        CH-4    \n"
           " -------------------------------------------- \n\n")


def run(program, config, number="0", passes=3):
    """Runs the loop for a few passes, stops it with a key and returns the
    session and the status lines shown."""
    s = start(program, config, number=number)
    for _ in range(passes):
        s.expect_re(r"\r [^\r]*  ")
    s.key("q", until_exit=True)
    body = s.output().split(HEADING, 1)[1]
    lines = re.findall(r"\r( [^\r\n]*  )", body)
    return s, lines


class PollLoop(unittest.TestCase):
    def test_output_pair_swaps_every_pass_starting_with_3072_1024(self):
        # The outputs drive inputs 0 and 1: 3072 is +5.00 V, 1024 is -5.00 V.
        config = "[wiring]\nao_to_ai = true\n" + dc(1.5)
        s, lines = run("fulmar-aio-poll", config, passes=4)
        with s:
            self.assertEqual(s.status, 0)
            self.assertGreaterEqual(len(lines), 4)
            first = " 5.00       -5.00       1.50        1.50  "
            second = " -5.00       5.00       1.50        1.50  "
            for n, line in enumerate(lines):
                self.assertEqual(line, first if n % 2 == 0 else second, n)
            writes = s.calls("PRL_AO_SimuWriteChannel")
            self.assertEqual(len(writes), len(s.calls("PRL_AI_SimuReadChannel")))
            self.assertEqual(writes[0], "PRL_AO_SimuWriteChannel(0, 2, *) = 0")

    def test_banner_configuration_and_status_line_of_each_model(self):
        # Inputs at full scale, at minus full scale, at code -1 and at 0 V.
        config = (dc(10.0, channel=0) + dc(-10.0, channel=1) +
                  dc(-0.0003, channel=2) + dc(0.0, channel=3))
        cases = [
            ("fulmar-aio-poll", "Fulmar", 2,
             " 10.00       -10.00       -0.00        0.00  "),
            ("gannet-aio-poll", "Gannet", 3,
             " 000009       -00010       000000        000000  "),
        ]
        for program, model, code, line in cases:
            with self.subTest(program=program):
                s, lines = run(program, config)
                with s:
                    out = s.output()
                    self.assertTrue(out.startswith("\33[H\33[J" + BANNER.format(model=model)))
                    self.assertIn(HEADING, out)
                    self.assertEqual(set(lines), {line})
                    self.assertTrue(out.endswith("  \n"), repr(out[-40:]))
                    self.assertEqual(s.status, 0)
                    self.assertEqual(s.trace()[:3], [
                        f"PRL_Register_Card({code}, 0) = 0",
                        "PRL_AI_CH_Config(0, 65535, 1) = 0",
                        "PRL_AO_CH_Config(0, 65535, 1, 0, 10) = 0",
                    ])
                    self.assertEqual(s.calls()[-1], "PRL_Release_Card")
                    self.assertEqual(len(s.calls("PRL_Release_Card")), 1)

    def test_card_number_takes_hexadecimal_and_octal(self):
        cards = "".join(f'[[card]]\nmodel = "Fulmar"\nnumber = {n}\n' for n in (8, 16))
        for answer, number in [("010", 8), ("0x10", 16)]:
            with self.subTest(answer=answer):
                s, _ = run("fulmar-aio-poll", cards, number=answer, passes=1)
                with s:
                    self.assertEqual(s.calls("PRL_Register_Card"),
                                     [f"PRL_Register_Card(2, {number}) = 0"])
                    self.assertEqual(s.status, 0)

    def test_registration_failure_ends_with_its_message(self):
        with start("gannet-aio-poll", number="9") as s:
            s.expect("PRL_Register_Card Error = -3\n".replace("\n", "\r\n"))
            self.assertEqual(s.wait_exit(), 255)
            self.assertEqual(s.calls(), ["PRL_Register_Card"])


if __name__ == "__main__":
    unittest.main()
