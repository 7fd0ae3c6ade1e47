"""The Kestrel/Lapwing single-block capture programs: their dialogue and
calls, the model rule of each, the paged display, the wait for a trigger
that never comes, and the failure paths."""

import time
import unittest

import harness
from harness import check_failed_query, check_failure, dc, fault
from test_retrig import expected_display, page_through

FAST = "time_scale = 10\n"


def start(program, config, model="0", number="0"):
    return harness.start(program, FAST + config, number=number, model=model)


class Capture(unittest.TestCase):
    def test_ssi_post_captures_and_shows_ten_pages(self):
        with start("ai-ssi-post", dc(-1.25)) as s:
            s.expect("Press any key to show the data (at most 800 data)...\r\n")
            s.key(" ", until="Press any key for the continued data...\r\n")
            self.assertEqual(page_through(s), 0)
            out = s.output()
            self.assertTrue(out.startswith(
                "\33[H\33[JThis program inputs 4000 scans from CH-0 of Fulmar/Gannet in 10000 Hz.\n"
                "Card Type: (0) Kestrel or (1) Lapwing ? "))
            self.assertIn("\n\n\nTotal 4000 input data.\n"
                          "Press any key to show the data (at most 800 data)...\n"
                          + expected_display(" 0xf000(-1.25V)  ")
                          + "\nPress ENTER to exit the program. ", out)
            self.assertEqual(s.trace()[:6], [
                "PRL_Register_Card(7, 0) = 0",
                "PRL_AI_CH_Config(0, 0, 1) = 0",
                "PRL_AI_Config(0, 0, 0, 0, 0, 0, 1) = 0",
                "PRL_SSI_SourceConn(0, 32) = 0",
                "PRL_AI_ContBufferSetup(0, *, 4000, *) = 0",
                "PRL_AI_ContReadChannel(0, 0, 0, 4000, 4000, 4000, 2) = 0",
            ])
            # The program converts the codes itself.
            self.assertEqual(s.calls("PRL_AI_VoltScale"), [])
            calls = s.calls()
            self.assertEqual(calls[-2:], ["PRL_AI_AsyncClear", "PRL_Release_Card"])
            self.assertGreater(calls.count("PRL_AI_AsyncCheck"), 0)

    def test_delay_analog_waits_for_the_trigger_and_its_delay(self):
        # A 5 V, 100 Hz sine on channel 0 rises through 0 V every 10 ms.
        with start("ai-delay-analog", "") as s:
            s.expect("Press any key to show the data (at most 800 data)...\r\n")
            s.key(" ", until="Press any key for the continued data...\r\n")
            self.assertEqual(page_through(s), 0)
            out = s.output()
            self.assertTrue(out.startswith(
                "\33[H\33[JThis program inputs 4000 scans from CH-0 of Kestrel/Lapwing in 100000 Hz.\n"
                " The Trigger source is set on FIRST AI channel in channel-gain queue\n"
                " Input the Delay Couter Source on AFI1 ( pin-21 ) \n\n\n"
                "Card Type: (0) Kestrel or (1) Lapwing ? "))
            self.assertIn("\n\n\nStart Data Conversion by External Analog Trigger Signal\n"
                          "\n\nTotal 4000 input data.\n", out)
            self.assertEqual(out.count("Press any key for the continued data..."), 9)
            self.assertEqual(s.trace()[:6], [
                "PRL_Register_Card(7, 0) = 0",
                "PRL_AIO_Config(0, 0, 256, 128, 128) = 0",
                "PRL_AI_CH_Config(0, 0, 1) = 0",
                "PRL_AI_Config(0, 16, 9, 10, 0, 0, 1) = 0",
                "PRL_AI_ContBufferSetup(0, *, 4000, *) = 0",
                "PRL_AI_ContReadChannel(0, 0, 0, 4000, 800, 400, 2) = 0",
            ])

    def test_model_rule_of_each_program(self):
        cases = [
            ("ai-ssi-post", {"0": 7, "1": 8, "2": 7, "-1": 7, "x": 7}),
            ("ai-delay-analog", {"0": 7, "1": 8, "2": 8, "-1": 8, "x": 7}),
        ]
        for program, answers in cases:
            for answer, code in answers.items():
                with self.subTest(program=program, answer=answer), \
                        start(program, "", model=answer) as s:
                    s.expect("Press any key to show the data")
                    self.assertEqual(s.calls("PRL_Register_Card"),
                                     [f"PRL_Register_Card({code}, 0) = 0"])

    def test_a_key_abandons_a_wait_for_a_trigger_that_never_comes(self):
        # A dc level never crosses the trigger level.
        with start("ai-delay-analog", dc(2.0)) as s:
            s.expect("Start Data Conversion by External Analog Trigger Signal\r\n")
            time.sleep(0.3)
            self.assertNotIn("Total", s.output())
            s.key("q", until="abandoned")
            self.assertEqual(s.wait_exit(), 252)
            self.assertNotIn("Total", s.output())
            self.assertEqual(s.calls()[-2:], ["PRL_AI_AsyncClear", "PRL_Release_Card"])
            self.assertEqual(s.calls().count("PRL_Release_Card"), 1)

    def test_a_failing_status_query_ends_the_wait(self):
        # No key is needed: the acquisition is cleared, nothing is shown.
        for program in ("ai-delay-analog", "ai-ssi-post"):
            with self.subTest(program=program), \
                    start(program, dc(2.0) + fault("PRL_AI_AsyncCheck", -12)) as s:
                check_failed_query(self, s, "PRL_AI_AsyncCheck", "PRL_AI_AsyncCheck error=-12",
                                   255, ["PRL_AI_AsyncClear"])

    def test_failures_report_release_and_return_minus_one(self):
        steps = {
            "ai-delay-analog": ["PRL_AIO_Config", "PRL_AI_CH_Config", "PRL_AI_Config",
                                "PRL_AI_ContBufferSetup", "PRL_AI_ContReadChannel"],
            "ai-ssi-post": ["PRL_AI_CH_Config", "PRL_AI_Config", "PRL_SSI_SourceConn",
                            "PRL_AI_ContBufferSetup", "PRL_AI_ContReadChannel"],
        }
        for program, calls in steps.items():
            with self.subTest(program=program, call="PRL_Register_Card"), \
                    start(program, "", number="9") as s:
                check_failure(self, s, "Register_Card error=-3", 255)
                self.assertEqual(s.calls(), ["PRL_Register_Card"])
            for call in calls:
                with self.subTest(program=program, call=call), \
                        start(program, fault(call, -8)) as s:
                    check_failure(self, s, f"{call} error=-8", 255,
                                  tail=[call, "PRL_Release_Card"])


if __name__ == "__main__":
    unittest.main()
