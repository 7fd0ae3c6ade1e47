"""The re-triggered acquisition programs: the trigger reports and totals of
the analog one against known trigger schedules, the digital one's own
trigger edges, the paged display that both end with, and the failure
paths."""

import re
import time
import unittest

import harness
from harness import check_failure, dc, fault

NO_TRIGGER = "[trigger]\nenabled = false\n"
PAGE_PROMPT = "Press any key for the continued data...\n"


def expected_display(cell, pages=10):
    """The paged display of a buffer whose samples all show as `cell` (for
    example " 0x2000(+2.50V)  "): the two heading lines, then pages of 20
    lines of four samples with a prompt between pages."""
    page = (cell * 4 + "\n") * 20
    return (" >>>>>>>>>>>>>>> the first 100 valid scans  <<<<<<<<<<<<<<< \n"
            "CH0 :\n" + PAGE_PROMPT.join([page] * pages))


def start(program, config, menu="5", number="0"):
    return harness.start(program, "time_scale = 10\n" + config, number=number, menu=menu)


def page_through(s):
    """After the first page prompt has shown: answers it and the eight that
    follow, then ENTER at the exit pause; returns the exit status."""
    for _ in range(8):
        s.key(" ", until=PAGE_PROMPT.replace("\n", "\r\n"))
    s.key(" ", until="\r\nPress ENTER to exit the program. ")
    s.key("\r", until_exit=True)
    return s.status


class AnalogRetrigger(unittest.TestCase):
    def run_analog(self, trigger, settle=0.5):
        s = start("ai-retrig-analog", trigger + dc(2.5))
        s.expect("Press any key to stop input operation.")
        time.sleep(settle)
        s.key("s", until="Press any key to show data.\r\n")
        return s

    def test_three_triggers_give_three_reports_and_count_the_completed_blocks(self):
        # Triggers 0.2 s apart: each 0.1 s block is complete before the next
        # trigger, whose handler then finds it ready.
        trigger = "[trigger]\nfirst = 0.05\nperiod = 0.2\ncount = 3\n"
        with self.run_analog(trigger) as s:
            out = s.output()
            self.assertEqual(out.count("trg: evt_2|cardtype_2|cardid_0\n"), 3)
            self.assertEqual(len(re.findall(
                r"trg time for DMA operation is: \d+\.\d{6} sec\n", out)), 3)
            self.assertEqual(re.findall(r"ready buffer index: (\d+)\n", out), ["1", "2"])
            self.assertNotIn("finish", out)
            self.assertIn("\n\nTotal 30000 input data.\n\n\nPress any key to show data.\n", out)
            s.key(" ", until=PAGE_PROMPT.replace("\n", "\r\n"))
            self.assertEqual(page_through(s), 0)
            out = s.output()
            self.assertIn(expected_display(" 0x2000(+2.50V)  "), out)
            self.assertEqual(len(s.calls("PRL_AI_VoltScale")), 800)
            self.assertEqual(set(s.calls("PRL_AI_VoltScale")),
                             {"PRL_AI_VoltScale(0, 1, 8192, *) = 0"})
            calls = s.calls()
            # Both handlers go after the stop, before the display.
            self.assertEqual(s.calls("PRL_AI_EventCallBackEx"), [
                "PRL_AI_EventCallBackEx(0, 1, 2, *, *) = 0",
                "PRL_AI_EventCallBackEx(0, 1, 0, *, *) = 0",
                "PRL_AI_EventCallBackEx(0, 0, 2, NULL, NULL) = 0",
                "PRL_AI_EventCallBackEx(0, 0, 0, NULL, NULL) = 0",
            ])
            self.assertLess(calls.index("PRL_AI_AsyncClear"),
                            len(calls) - calls[::-1].index("PRL_AI_EventCallBackEx") - 1)
            self.assertEqual(calls[-1], "PRL_Release_Card")
            self.assertEqual(calls.count("PRL_Release_Card"), 1)

    def test_no_trigger_prints_no_reports_and_totals_the_block_under_way(self):
        with self.run_analog(NO_TRIGGER, settle=0.2) as s:
            out = s.output()
            self.assertNotIn("trg:", out)
            self.assertNotIn("ready buffer index", out)
            self.assertIn("\n\nTotal 0 input data.\n", out)
            s.key(" ", until=PAGE_PROMPT.replace("\n", "\r\n"))
            self.assertEqual(page_through(s), 0)
            # Nothing was acquired: the display shows the empty buffer.
            self.assertIn(expected_display(" 0x0000(+0.00V)  "), s.output())

    def test_start_texts_and_calls(self):
        with self.run_analog(NO_TRIGGER, settle=0) as s:
            out = s.output()
            self.assertTrue(out.startswith(
                "\33[H\33[JThis program inputs 10000 scans from CH-0 in 100000 Hz.\n"))
            self.assertRegex(out, (
                r"\n\n\nStart Data Conversion by External Analog Trigger Signal\.\n"
                r"The times of Re-TRIGGER is 0\.\n"
                r" Start time for DMA operation is: \d+\.\d{6} sec\n"
                r"\n\nPress any key to stop input operation\."))
            self.assertEqual(s.trace()[:8], [
                "PRL_Register_Card(2, 0) = 0",
                "PRL_AI_CH_Config(0, 0, 1) = 0",
                "PRL_AI_Config(0, 0, 130, 0, 0, 0, 1) = 0",
                "PRL_AI_ContBufferSetup(0, *, 10000, *) = 0",
                "PRL_AI_EventCallBackEx(0, 1, 2, *, *) = 0",
                "PRL_AI_EventCallBackEx(0, 1, 0, *, *) = 0",
                "PRL_AI_ContBufferSetup(0, *, 10000, *) = 0",
                # Started with the id of the second setup.
                "PRL_AI_ContReadChannel(0, 0, 1, 10000, 400, 400, 2) = 0",
            ])


class DigitalRetrigger(unittest.TestCase):
    def test_own_edges_trigger_a_block_each(self):
        # Only the program's own edges trigger the card.
        with start("ai-retrig-digital", NO_TRIGGER + dc(-2.5)) as s:
            s.expect("trigger signal is generated\r\n")
            s.expect("ready Count: 1\r\n")
            s.expect("trigger signal is generated\r\n")
            s.expect("ready Count: 2\r\n")
            s.key("s", until="Total")
            s.expect(" input data.\r\n")
            s.expect(PAGE_PROMPT.replace("\n", "\r\n"))
            self.assertEqual(page_through(s), 0)
            out = s.output()
            self.assertTrue(out.startswith(
                "\33[H\33[JThis program inputs 1000 scans from CH-0 in 100000 Hz.\n"))
            self.assertIn(
                "\n\n\nStart Data Conversion by External Digital Trigger Signal.\n"
                "The times of Re-TRIGGER is 0.\ntrigger signal is generated\n", out)
            self.assertIn("\n\nTotal 1000 input data.\n" + expected_display(" 0xe000(-2.50V)  "),
                          out)
            self.assertNotIn("Press any key to stop", out)
            # The first edge comes right after the start, before the first
            # query; later ones after every tenth query.
            calls = s.calls()
            start_at = calls.index("PRL_AI_ContReadChannel")
            self.assertEqual(calls[start_at + 1:start_at + 5], [
                "PRL_DIO_PortConfig", "PRL_DO_WritePort", "PRL_DO_WritePort",
                "PRL_AI_AsyncReTrigNextReady"])
            writes = [l for l in s.trace() if l.startswith("PRL_DO_WritePort")]
            self.assertEqual(writes[:4], ["PRL_DO_WritePort(0, 0, 0) = 0",
                                          "PRL_DO_WritePort(0, 0, 1) = 0"] * 2)
            between = calls[start_at + 4:].index("PRL_DO_WritePort")
            self.assertEqual(between, 10)
            self.assertEqual(calls[-1], "PRL_Release_Card")
            self.assertEqual(calls.count("PRL_Release_Card"), 1)


class Failures(unittest.TestCase):
    def test_each_failure_reports_releases_once_and_ends(self):
        cases = [
            # (fault, card number, message, exit status, released)
            (None, "9", "Register_Card error=-3", 255, False),
            (fault("PRL_AI_CH_Config", -8), "0", "PRL_AI_CH_Config error=-8", 255, True),
            (fault("PRL_AI_Config", -8), "0", "PRL_AI_Config error=-8", 255, True),
            (fault("PRL_AI_ContBufferSetup", -11, count=1), "0",
             "PRL_AI_ContBufferSetup error=-11", 255, True),
            (fault("PRL_AI_ContBufferSetup", -11, skip=1), "0",
             "PRL_AI_ContBufferSetup2 error=-11", 1, True),
            (fault("PRL_AI_ContReadChannel", -13), "0",
             "PRL_AI_ContReadChannel error=-13", 255, True),
        ]
        for program in ("ai-retrig-digital", "ai-retrig-analog"):
            for rule, number, message, status, released in cases:
                with self.subTest(program=program, message=message), \
                        start(program, rule or "", number=number) as s:
                    check_failure(self, s, message, status, 1 if released else 0)
                    calls = s.calls()
                    if released:
                        self.assertEqual(calls[-1], "PRL_Release_Card")
                    if "ContReadChannel" in message:
                        self.assertEqual(calls[-2], "PRL_AI_ContBufferReset")


if __name__ == "__main__":
    unittest.main()
