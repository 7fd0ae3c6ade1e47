"""The call trace as a user reads it after a run: each call line carries the
simulated time at which the call returned, and a call that succeeded shows
the values it wrote through its out-parameters (the arguments keep "*")."""

import unittest

from harness import dc, start

RECORD = {"PRLIO_SIM_RECORD": "rec.txt"}


def recorded_times(s):
    """The simulated seconds of each code in the output recording."""
    return [float(line.split()[0]) for line in s.read("rec.txt").splitlines()
            if not line.startswith("#")]


class Times(unittest.TestCase):
    def test_times_never_go_back_and_a_synchronous_run_returns_at_its_end(self):
        # 1000 scans of 320 ticks, four channels 80 ticks apart: the last
        # sample is 999 x 320 + 3 x 80 ticks after the start, and the call
        # that acquires the block returns when it is in.
        with start("fulmar-ai-block-file", dc(1.0)) as s:
            s.expect("Press any key to exit the program. ")
            s.key("x", until_exit=True)
            calls = s.trace_calls()
            times = [c.time for c in calls]
            self.assertNotIn(None, times)
            self.assertEqual(times, sorted(times))
            names = [c.name for c in calls]
            run = names.index("PRL_AI_ContScanChannelsToFile")
            self.assertEqual(calls[run].line,
                             'PRL_AI_ContScanChannelsToFile(0, 3, 0, "Fulmard", 1000, 320, 80, 1) = 0')
            self.assertGreaterEqual(times[run] - times[run - 1], (999 * 320 + 3 * 80) / 40e6)
            self.assertLess(times[run] - times[run - 1], 1.0)

    def test_a_check_says_stopped_at_or_after_the_end_the_card_played(self):
        # Two passes of 8192 codes, 10 us each: the output ends 10 us after
        # its last code.  The program polls the check until it says so.
        with start("ao-block-dma", menu="1", env=RECORD) as s:
            self.assertEqual(s.wait_exit(), 0)
            end = recorded_times(s)[-1] + 1e-5
            checks = s.trace_calls("PRL_AO_AsyncCheck")
            self.assertEqual({c.line for c in checks}, {"PRL_AO_AsyncCheck(0, *, *) = 0"})
            running = [c for c in checks if c.wrote[0] == 0]
            stopped = [c for c in checks if c.wrote[0] == 1]
            self.assertEqual(checks, running + stopped[:1])  # the first "stopped" ends the loop
            self.assertEqual(stopped[0].wrote, [1, 16384])
            self.assertGreaterEqual(stopped[0].time, end - 1e-9)
            for c in running:
                self.assertLess(c.time, end)
                self.assertLess(c.wrote[1], 16384)
            counts = [c.wrote[1] for c in running]
            self.assertEqual(counts, sorted(counts))


class WrittenValues(unittest.TestCase):
    def test_a_read_shows_its_code_and_volts(self):
        with start("ai-single-read", dc(2.5), model="0") as s:
            s.expect("          voltage :  2.5000\r\n\r\nGet AI voltage directly:")
            s.key("q", until_exit=True)
            read = s.trace_calls("PRL_AI_ReadChannel")[0]
            self.assertEqual((read.line, read.wrote), ("PRL_AI_ReadChannel(0, 0, *) = 0", [8192]))
            volts = s.trace_calls("PRL_AI_VReadChannel")[0]
            self.assertEqual((volts.line, volts.wrote), ("PRL_AI_VReadChannel(0, 0, *) = 0", [2.5]))

    def test_a_scan_shows_its_codes_in_list_order(self):
        levels = (10.0, -10.0, -0.0002, 5 / 3276.8)
        config = "".join(dc(v, channel=ch) for ch, v in enumerate(levels))
        with start("ai-scan-poll", config, model="1") as s:
            s.expect("press and hold ANY key to stop")
            s.key("q", until_exit=True)
            scan = s.trace_calls("PRL_AI_ScanReadChannels")[0]
            self.assertEqual(scan.line, "PRL_AI_ScanReadChannels(0, 4, *, *) = 0")
            self.assertEqual(scan.wrote, [[32767, -32768, -1, 5]])


if __name__ == "__main__":
    unittest.main()
