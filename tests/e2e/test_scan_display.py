"""The Kestrel/Lapwing scan display: 1000 scans acquired in one call, the
first 240 shown in twelve pages of twenty, failures."""

import unittest

import harness
from harness import check_failure, dc, fault

PROMPT = "Press any key for the continued data..."
# A level on each channel, and how its line shows it.
SIGNALS = (dc(1.0, channel=0) + dc(-2.5, channel=1) + dc(4.0, channel=2)
           + dc(-10.0, channel=3))
LINE = " input value :  0ccd(1.00V)     e000(-2.50V)    3333(4.00V)     8000(-10.00V)\n"


def start(config=None, model="1"):
    return harness.start("ai-scan-display", config, model=model)


class Display(unittest.TestCase):
    def test_twelve_pages_of_twenty_scans(self):
        with start(SIGNALS) as s:
            s.expect(PROMPT)
            for _ in range(11):
                s.key("x", until=PROMPT)
            s.key("x", until="\r\nPress ENTER to exit the program. ")
            s.key("\r", until_exit=True)
            self.assertEqual(s.status, 0)

            out = s.output()
            self.assertTrue(out.startswith(
                "\33[H\33[JThis program inputs 1000 scans from CH-0 to CH-3 of "
                "Kestrel/Lapwing in 25000 Hz.\nCard Type: (0) Kestrel or (1) Lapwing ? "))
            heading = (" >>>>>>>>>>>>>>> the first 100 valid scans  <<<<<<<<<<<<<<< \n"
                       "                Ch0              Ch1             Ch2             Ch3\n")
            page = LINE * 20 + PROMPT + "\n"
            self.assertIn(heading + page * 12 + "\nPress ENTER to exit the program. ", out)
            self.assertEqual(s.trace(), [
                "PRL_Register_Card(8, 0) = 0",
                "PRL_AI_CH_Config(0, 65535, 1) = 0",
                "PRL_AI_Config(0, 0, 0, 0, 0, 0, 1) = 0",
                "PRL_AI_ContBufferSetup(0, *, 4000, *) = 0",
                "PRL_AI_ContScanChannels(0, 3, 0, 1000, 1600, 400, 1) = 0",
                "PRL_Release_Card(0) = 0",
            ])

    def test_only_one_selects_lapwing(self):
        # Each run ends at its first configuration call, after registration.
        for answer, code in (("0", 7), ("1", 8), ("2", 7), ("-1", 7), ("k", 7)):
            with self.subTest(answer=answer), \
                    start(fault("PRL_AI_CH_Config", -5), model=answer) as s:
                self.assertEqual(s.wait_exit(), 255)
                self.assertEqual(s.calls("PRL_Register_Card"), [f"PRL_Register_Card({code}, 0) = 0"])


class Failures(unittest.TestCase):
    def test_library_failures(self):
        cases = [
            ("PRL_Register_Card", "Register_Card error=-5", 0),
            ("PRL_AI_CH_Config", "PRL_AI_CH_Config error=-5", 1),
            ("PRL_AI_Config", "PRL_AI_Config error=-5", 1),
            ("PRL_AI_ContBufferSetup", "PRL_AI_ContBufferSetup error=-5", 1),
            ("PRL_AI_ContScanChannels", "AI_ContScanChannels error=-5", 1),
        ]
        for call, message, releases in cases:
            with self.subTest(call=call), start(fault(call, -5)) as s:
                check_failure(self, s, "\n" + message, 255, releases)
                self.assertNotIn(PROMPT, s.output())


if __name__ == "__main__":
    unittest.main()
