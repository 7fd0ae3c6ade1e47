"""The simulated card's call trace and output recording as a user keeps
them: runs of programs appended to the same files stay apart, each under a
line naming the program, its process and its start; a file that cannot be
opened is told once and the program runs on."""

import os
import re
import shutil
import tempfile
import unittest

from harness import one_voltage, plain_call

RUN = re.compile(r"# ao-single-value \(pid (\d+)\) started "
                 r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")




class AppendedRuns(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="prlio-sim-files-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def test_two_runs_keep_their_own_part_of_trace_and_recording(self):
        env = {"PRLIO_SIM_TRACE": os.path.join(self.dir, "trace.txt"),
               "PRLIO_SIM_RECORD": os.path.join(self.dir, "rec.txt")}
        first = one_voltage("-10", env)
        second = one_voltage("10", env)
        self.assertEqual((first.status, second.status), (255, 255))
        with open(env["PRLIO_SIM_TRACE"]) as f:
            trace = f.read().splitlines()
        with open(env["PRLIO_SIM_RECORD"]) as f:
            rec = f.read().splitlines()

        # The trace: a run line, then that run's calls, twice.
        starts = [i for i, line in enumerate(trace) if RUN.match(line)]
        self.assertEqual(starts[0], 0, trace[:3])
        self.assertEqual(len(starts), 2, trace)
        runs = [trace[starts[0] + 1:starts[1]], trace[starts[1] + 1:]]
        pids = [RUN.match(trace[i]).group(1) for i in starts]
        self.assertNotEqual(pids[0], pids[1])
        for run, code in zip(runs, (0, 4095)):
            calls = [plain_call(line) for line in run if not line.startswith("# ")]
            self.assertEqual(calls[0], "PRL_Register_Card(2, 0) = 0")
            self.assertIn(f"PRL_AO_WriteChannel(0, 0, {code}) = 0", calls)
            self.assertEqual(calls[-1], "PRL_Release_Card(0) = 0")

        # The recording: each run under its own two heading lines, the first
        # run's codes kept.
        self.assertTrue(RUN.match(rec[0]), rec[:2])
        self.assertEqual(rec[1], "# time_s model number channel code")
        second_at = next(i for i, line in enumerate(rec) if i > 0 and RUN.match(line))
        self.assertEqual(RUN.match(rec[second_at]).group(1), pids[1])
        self.assertEqual(rec[second_at + 1], "# time_s model number channel code")
        codes = [[line.split()[1:] for line in part if not line.startswith("#")]
                 for part in (rec[:second_at], rec[second_at:])]
        self.assertEqual(codes[0][0], ["Fulmar", "0", "0", "0"])
        self.assertEqual(codes[1][0], ["Fulmar", "0", "0", "4095"])


class UnopenableFiles(unittest.TestCase):
    def test_each_file_is_told_once_and_the_program_runs_on(self):
        missing = "/nonexistent-prlio-dir/trace.txt"
        directory = tempfile.mkdtemp(prefix="prlio-sim-files-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        s = one_voltage("5", {"PRLIO_SIM_TRACE": missing,
                                    "PRLIO_SIM_RECORD": directory})
        self.assertEqual(s.status, 255)
        out = s.output()
        trace_msg = (f'prlio: cannot open the call trace "{missing}" (PRLIO_SIM_TRACE): '
                     "No such file or directory\n")
        rec_msg = (f'prlio: cannot open the output recording "{directory}" '
                   "(PRLIO_SIM_RECORD): Is a directory\n")
        self.assertEqual(out.count(trace_msg), 1, out)
        self.assertEqual(out.count(rec_msg), 1, out)
        self.assertIn(" Output Voltage : 5.000000 V (0xbff) ", out)
        self.assertEqual(os.listdir(directory), [])


if __name__ == "__main__":
    unittest.main()
