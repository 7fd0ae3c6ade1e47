"""The simultaneous input and output program: the input halves stored in
"dmaData.txt" as hexadecimal codes, the output refilled sine, sine,
triangle, triangle, ... from its callback, the two key waits, and the
failure paths."""

import math
import os
import unittest

from harness import calls_after, dc, fault, real_clock, Session

RECORD = {"PRLIO_SIM_RECORD": "rec.txt"}
# Four dc levels whose codes are 0xccd, 0x800, 0xf333 (-3277) and 0.
LEVELS = (dc(1.0, channel=0) + dc(0.625, channel=1) + dc(-1.0, channel=2)
          + dc(0.0, channel=3))
FILE_HEAD = (" ContScanChannels with Double Buffer Transfer \n\n\n"
             "CH0   CH1   CH2   CH3 \n======================\n")
SINE = [2048] + [2048 + int(2047 * math.sin(k * 0.001953125 * 3.14159)) for k in range(1, 4096)]
TRIANGLE = [2048 + i if i < 2048 else 6143 - i for i in range(4096)]


def start(config="", menu="5", number="0", before=None, scale=5, links=None):
    s = Session("aio-dual-dbuf", config=f"time_scale = {scale}\n" + LEVELS + config,
                env=RECORD, links=links)
    s.expect("Please select a card type: ")
    if before:
        before(s)
    s.sendline(menu)
    s.expect("Please input a card number: ")
    s.sendline(number)
    return s


def stop(s):
    """The key that stops both runs, then the key that clears; returns the
    exit status."""
    s.key("q", until="\r\n\r\nPress any key to clear.\r\n")
    s.key("q", until_exit=True)
    return s.status


def output_blocks(s):
    codes = [int(l.split()[4]) for l in s.read("rec.txt").splitlines() if not l.startswith("#")]
    names = ""
    for i in range(0, len(codes) - 4095, 4096):
        block = codes[i:i + 4096]
        names += "S" if block == SINE else "T" if block == TRIANGLE else "?"
    return names


class DualRun(unittest.TestCase):
    def test_input_halves_in_the_file_and_the_output_sequence(self):
        with start() as s:
            s.expect("Press any key to stop input operation.\r\n")
            s.expect("overrun:0, count: 96000\r\n")
            s.expect("dacount:24576\r\n")
            self.assertEqual(stop(s), 0)
            out = s.output()
            self.assertIn("\x1b[H\x1b[JThis program inputs data from CH-0 to CH-3 of Petrel#0 in "
                          "1000 Hz by\ndouble-buffer mode, and store data to file 'dmaData.txt'. "
                          "The size of circular\nbuffer is 48000. It will not stop until you "
                          "press a key.\n\n", out)
            self.assertIn("\nAI_DB: evt_1|cardtype_2|cardid_0\ncurrent time for AIDBF is: ", out)
            self.assertIn("DA_DB: evt_1|cardtype_2|cardid_0\ncurrent time for DADBF is: ", out)
            self.assertIn(" sec, dacount:4096\n", out)
            stored = int(out.split(" input data are stored in file 'dmaData.txt'.\n\n")[0]
                         .rsplit("\n", 1)[1])
            self.assertGreaterEqual(stored, 96000)
            self.assertEqual(stored % 48000, 0)
            self.assertTrue(out.endswith(f"{stored} input data are stored in file "
                                         "'dmaData.txt'.\n\n"))
            self.assertEqual(s.read("dmaData.txt"),
                             FILE_HEAD + "ccd  800  f333  0  \n" * (stored // 4))
            self.assertTrue(output_blocks(s).startswith("SSTTSS"), output_blocks(s))
            trace = s.trace()
            self.assertIn("PRL_AI_ContReadMultiChannels(0, 4, *, 1, 12000, 4000, 1000, 2) = 0",
                          trace)
            self.assertIn("PRL_AO_ContWriteChannel(0, 0, 1, 4096, 1, 4000, 4000, 2) = 0", trace)
            self.assertEqual(trace[-7:], [
                "PRL_AI_AsyncClear(0, *, *) = 0",
                "PRL_AO_AsyncClear(0, *, 0) = 0",
                "PRL_AI_EventCallBackEx(0, 0, 1, NULL, NULL) = 0",
                "PRL_AI_EventCallBackEx(0, 0, 0, NULL, NULL) = 0",
                "PRL_AO_EventCallBackEx(0, 0, 1, NULL, NULL) = 0",
                "PRL_AO_EventCallBackEx(0, 0, 0, NULL, NULL) = 0",
                "PRL_Release_Card(0) = 0"])

    @real_clock("which half a key stops at is a matter of wall time")

    def test_no_input_half_before_the_key(self):
        # At full time an input half takes 1.2 s.
        with start(scale=1) as s:
            s.expect("Press any key to stop input operation.\r\n")
            self.assertEqual(stop(s), 0)
            self.assertTrue(s.output().endswith(
                "\n0 input data are stored in file 'dmaData.txt'.\n\n"))
            self.assertEqual(s.read("dmaData.txt"), FILE_HEAD)

    def test_sample_interval_and_card_number_by_menu_row(self):
        # (menu answer, card number typed, card-type code, number, sample interval)
        cases = [("0", "0", 4, 0, 4000), ("2", "0x1", 1, 1, 4000), ("3", "0", 12, 0, 1000),
                 ("11", "02", 8, 2, 1000)]
        for menu, typed, code, number, interval in cases:
            with self.subTest(menu=menu), start(menu=menu, number=typed) as s:
                s.expect("Press any key to stop input operation.\r\n")
                self.assertEqual(stop(s), 0)
                self.assertEqual(s.calls("PRL_Register_Card"),
                                 [f"PRL_Register_Card({code}, {number}) = 0"])
                self.assertEqual(s.calls("PRL_AI_ContReadMultiChannels"), [
                    f"PRL_AI_ContReadMultiChannels(0, 4, *, 1, 12000, 4000, {interval}, 2) = 0"])


class Failures(unittest.TestCase):
    def test_failed_steps(self):
        # (faulty call, skip, message, calls after it, exit status)
        release = ["PRL_Release_Card"]
        reset = ["PRL_AO_ContBufferReset", "PRL_Release_Card"]
        cases = [
            ("PRL_Register_Card", 0, "Register_Card error=-3\n", [], 255),
            ("PRL_AI_Config", 0, "PRL_AI_Config error=-3", release, 1),
            ("PRL_AI_AsyncDblBufferMode", 0, "PRL_AI_DblBufferMode error=-3", release, 253),
            ("PRL_AO_CH_Config", 0, "PRL_AO_CH_Config error=-3\n", release, 255),
            ("PRL_AO_Config", 0, "PRL_AO_Config error=-3\n", release, 255),
            ("PRL_AO_AsyncDblBufferMode", 0, "PRL_AO_DblBufferMode error=-3\n", release, 255),
            ("PRL_AI_ContBufferSetup", 0, "PRL_AI_ContBufferSetup error=-3 for the 1st buffer",
             release, 254),
            ("PRL_AO_ContBufferSetup", 0,
             "PRL_AO_ContBufferSetup error=-3 for the 1st buffer\n", release, 255),
            ("PRL_AO_ContBufferSetup", 1,
             "PRL_AO_ContBufferSetup error=-3 for the 2nd buffer\n", reset, 255),
            ("PRL_AI_ContReadMultiChannels", 0, "PRL_AI_ContScanChannels error=-3", release, 252),
            ("PRL_AO_ContWriteChannel", 0, "PRL_AO_ContWriteChannel error=-3\n", reset, 255),
        ]
        for call, skip, message, after, status in cases:
            with self.subTest(call=call, skip=skip), start(fault(call, -3, skip=skip)) as s:
                self.assertEqual(s.wait_exit(), status)
                self.assertTrue(s.output().endswith(message), s.output()[-80:])
                self.assertEqual(calls_after(s, call, skip), after)

    def test_data_file_that_cannot_be_made(self):
        def block_the_file(s):
            os.mkdir(s.path("dmaData.txt"))
        with start(before=block_the_file) as s:
            self.assertEqual(s.wait_exit(), 246)
            self.assertEqual(s.calls(), [])
            self.assertTrue(s.output().endswith("Please input a card number: 0\n"))

    def test_data_file_that_cannot_be_written_is_reported_not_stored(self):
        with start(links={"dmaData.txt": "/dev/full"}) as s:
            s.expect("AI_DB: evt_1")
            s.expect("count: ")
            s.key("q", until="\r\n\r\nPress any key to clear.\r\n")
            s.key("q", until="dmaData.txt: No space left on device\r\n")
            self.assertEqual(s.wait_exit(), 246)
            out = s.output()
            self.assertNotIn("input data are stored", out)
            # Nothing of the lost half is counted.
            self.assertIn("overrun:0, count: 0\n", out)
            self.assertEqual(s.calls()[-1], "PRL_Release_Card")
            self.assertEqual(s.calls().count("PRL_Release_Card"), 1)

    def test_failed_clears_wait_for_a_key_and_go_on(self):
        for call, message in [
                ("PRL_AI_AsyncClear", "PRL_AI_AsyncClear Failed !!!, Ready to system hang !!!"),
                ("PRL_AO_AsyncClear", "PRL_AO_AsyncClear Failed !!!, Ready to system hang !!!")]:
            with self.subTest(call=call), start(fault(call, -3)) as s:
                s.expect("Press any key to stop input operation.\r\n")
                s.key("q", until=message + "\r\n")
                self.assertEqual(stop(s), 0)
                self.assertEqual(s.calls()[-1], "PRL_Release_Card")


if __name__ == "__main__":
    unittest.main()
