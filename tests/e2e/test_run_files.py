"""The call trace and the output recording under what a long or careless
user meets: four programs writing to one trace and one recording at once, a
file system that fills up, and a program killed on the spot."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from harness import one_voltage, plain_call, start

RUN = re.compile(r"# (\S+) \(pid (\d+)\) started \S+$")
HEADING = "# time_s model number channel code"
PROMPT = " Please input output Voltage value in [-10v ~ +10v]:"
CONTINUE = "                 press (C)ontinue or Quit :"
DBUF_END = "\r\nPress any key to exit the program. "


def runs_of(lines):
    """The lines of each run of a trace or a recording, by run line: every
    line belongs to the latest run line above it.  Also the count of
    stretches (run lines written)."""
    runs, current, stretches = {}, None, 0
    for line in lines:
        if RUN.match(line):
            current = line
            runs.setdefault(line, [])
            stretches += 1
        else:
            runs.setdefault(current, []).append(line)
    return runs, stretches


def dbuf(number, env, scale=2):
    """fulmar-ao-dbuf playing on Fulmar card `number`."""
    s = start("fulmar-ao-dbuf", f"time_scale = {scale}\n", number=str(number), env=env)
    s.expect("\r")  # the running count has begun
    return s


def stop_dbuf(s):
    s.key("q", until=DBUF_END)
    s.key("q", until_exit=True)
    return s.status


class FourRunsAtOnce(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="prlio-run-files-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def test_runs_stay_apart_and_the_recording_replays(self):
        trace, rec = os.path.join(self.dir, "trace.txt"), os.path.join(self.dir, "rec.txt")
        env = {"PRLIO_SIM_TRACE": trace, "PRLIO_SIM_RECORD": rec}
        sessions = [dbuf(n, env) for n in range(4)]
        try:
            time.sleep(2)
            self.assertEqual([stop_dbuf(s) for s in sessions], [0] * 4)
        finally:
            for s in sessions:
                s.__exit__(None, None, None)
        with open(rec) as f:
            lines = f.read().splitlines()
        runs, stretches = runs_of(lines)
        self.assertEqual(len(runs), 4, list(runs))
        self.assertGreater(stretches, 4, "the runs' writes did not interleave")
        self.assertTrue(RUN.match(lines[0]))
        for i, line in enumerate(lines):
            if RUN.match(line):
                self.assertEqual(lines[i + 1], HEADING, i)
        # Each run holds the codes of its own card only, in time order.
        numbers = set()
        for run, body in runs.items():
            codes = [l.split() for l in body if not l.startswith("#")]
            self.assertGreater(len(codes), 4096, run)
            cards = {(c[1], c[2]) for c in codes}
            self.assertEqual(len(cards), 1, (run, cards))
            numbers |= {c[2] for c in codes}
            times = [float(c[0]) for c in codes]
            self.assertEqual(times, sorted(times), run)
        self.assertEqual(numbers, {"0", "1", "2", "3"})

        # The trace alike: each run's calls from its registration of its
        # own card to its release.
        with open(trace) as f:
            truns, _ = runs_of(f.read().splitlines())
        self.assertEqual(set(truns), set(runs))
        for run, body in truns.items():
            calls = [plain_call(l) for l in body if not l.startswith("# ")]
            self.assertRegex(calls[0], r"^PRL_Register_Card\(2, [0-3]\) = 0$")
            self.assertEqual(calls[-1], "PRL_Release_Card(0) = 0")

        # The replay takes each run, the last by default.
        for run in [None, 1, 2, 3, 4]:
            with self.subTest(run=run):
                cfg = os.path.join(self.dir, "sim.toml")
                with open(cfg, "w") as f:
                    f.write(f'[[signal]]\nshape = "file"\npath = "rec.txt"\n'
                            + (f"run = {run}\n" if run else ""))
                p = subprocess.run([os.path.join(harness.BIN, "prlio-sim"), "show", cfg],
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertIn("file (recording, ", p.stdout)




def lost_message(what, path, variable):
    return (f'prlio: cannot write the {what} "{path}" ({variable}): '
            "No space left on device; it ends at its last whole line")


def recorded_lines_are_whole(test, lines):
    for line in lines:
        if not line.startswith("#"):
            test.assertRegex(line, r"^\d+\.\d{9} Fulmar 0 0 \d+$")


class FullFileSystem(unittest.TestCase):
    """The trace and the recording on a file system of 64 KiB."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="prlio-full-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", self.dir],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small file system here: "
                          + (mounted.stderr.strip() or "mount failed"))
        self.addCleanup(subprocess.run, ["umount", self.dir])
        self.trace = os.path.join(self.dir, "trace.txt")
        self.rec = os.path.join(self.dir, "rec.txt")
        self.filler = os.path.join(self.dir, "filler")

    def fill_up(self):
        """Takes every free block of the file system."""
        with open(self.filler, "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0" * 4096)
            except OSError:
                pass

    def test_the_recording_fills_the_disk_mid_run(self):
        env = {"PRLIO_SIM_RECORD": self.rec}
        s = dbuf(0, env, scale=4)
        try:
            time.sleep(1.5)
            self.assertEqual(stop_dbuf(s), 0)
        finally:
            s.__exit__(None, None, None)
        message = lost_message("output recording", self.rec, "PRLIO_SIM_RECORD")
        self.assertEqual(s.output().count(message), 1, s.output()[-400:])
        with open(self.rec) as f:
            text = f.read()
        self.assertTrue(text.endswith("\n"))
        self.assertGreater(len(text), 32768)  # what fitted was kept
        recorded_lines_are_whole(self, text.splitlines())

        # With room again (the recording cut back to three quarters at a
        # line end), a later run's part begins on a line of its own.
        with open(self.rec, "w") as f:
            f.write(text[:text.rindex("\n", 0, len(text) * 3 // 4) + 1])
        one_voltage("10", env)
        with open(self.rec) as f:
            lines = f.read().splitlines()
        runs, _ = runs_of(lines)
        self.assertEqual(len(runs), 2)
        last = list(runs.values())[-1]
        self.assertEqual(len(last), 3, last)
        self.assertEqual(last[0], HEADING)
        for line in last[1:]:
            self.assertRegex(line, r" Fulmar 0 0 4095$")
        recorded_lines_are_whole(self, lines)

    def test_no_room_from_the_start(self):
        # Both files hold an earlier run's whole lines and end 10 bytes
        # short of a block; every other block is taken.  The new run's first
        # write fits in part only: it is taken back, told, and the files
        # stay as they were.
        run = "# earlier (pid 1) started 2026-12-18T10:00:00+00:00\n"
        earlier = {self.trace: run + "PRL_Register_Card(2, 0) = 0\n" * 100,
                   self.rec: run + HEADING + "\n" + "0.100000000 Fulmar 0 0 2047\n" * 100}
        for path, text in earlier.items():
            text += "# " + "." * (4096 - 10 - len(text) - 3) + "\n"
            earlier[path] = text
            with open(path, "w") as f:
                f.write(text)
        self.fill_up()
        s = one_voltage("5", {"PRLIO_SIM_TRACE": self.trace, "PRLIO_SIM_RECORD": self.rec})
        out = s.output()
        self.assertIn(" Output Voltage : 5.000000 V (0xbff) ", out)
        for what, path, variable in (("call trace", self.trace, "PRLIO_SIM_TRACE"),
                                     ("output recording", self.rec, "PRLIO_SIM_RECORD")):
            self.assertEqual(out.count(lost_message(what, path, variable)), 1, out)
            with open(path) as f:
                self.assertEqual(f.read(), earlier[path], path)

class DeviceFull(unittest.TestCase):
    def test_a_device_that_takes_nothing(self):
        s = one_voltage("5", {"PRLIO_SIM_TRACE": "/dev/full", "PRLIO_SIM_RECORD": "/dev/full"})
        out = s.output()
        self.assertIn(" Output Voltage : 5.000000 V (0xbff) ", out)
        for what, variable in (("call trace", "PRLIO_SIM_TRACE"),
                               ("output recording", "PRLIO_SIM_RECORD")):
            self.assertEqual(out.count(lost_message(what, "/dev/full", variable)), 1, out)


class CutFiles(unittest.TestCase):
    def test_a_run_line_never_joins_a_cut_line(self):
        # An earlier run that died inside a write left half a line.
        directory = tempfile.mkdtemp(prefix="prlio-cut-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        trace, rec = os.path.join(directory, "trace.txt"), os.path.join(directory, "rec.txt")
        with open(trace, "w") as f:
            f.write("PRL_Register_Card(2, 0) = ")
        with open(rec, "w") as f:
            f.write(HEADING + "\n0.1000")
        one_voltage("10", {"PRLIO_SIM_TRACE": trace, "PRLIO_SIM_RECORD": rec})
        for path, cut in ((trace, "PRL_Register_Card(2, 0) = "), (rec, "0.1000")):
            with open(path) as f:
                lines = f.read().splitlines()
            at = lines.index(cut)
            self.assertRegex(lines[at + 1], r"^# ao-single-value \(pid \d+\) started ", path)


class LargeFiles(unittest.TestCase):
    def test_trace_and_recording_go_on_past_2_gib(self):
        # Both files already hold 2 GiB (sparse: an earlier run's line, a
        # hole, a line end); the run's part follows at the 2 GiB offset.
        directory = tempfile.mkdtemp(prefix="prlio-large-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        size = 1 << 31
        paths = [os.path.join(directory, n) for n in ("trace.txt", "rec.txt")]
        for path in paths:
            with open(path, "wb") as f:
                f.write(b"# earlier (pid 1) started 2026-12-18T10:00:00+00:00\n")
                try:
                    f.truncate(size - 1)
                except OSError as e:
                    self.skipTest(f"no sparse file of 2 GiB here: {e}")
                f.seek(size - 1)
                f.write(b"\n")
        s = one_voltage("10", {"PRLIO_SIM_TRACE": paths[0], "PRLIO_SIM_RECORD": paths[1]})
        self.assertNotIn("prlio:", s.output())
        parts = []
        for path in paths:
            with open(path, "rb") as f:
                f.seek(size)
                parts.append(f.read().decode().splitlines())
        trace, rec = parts
        trace = [l if l.startswith("#") else plain_call(l) for l in trace]
        self.assertRegex(trace[0], r"^# ao-single-value \(pid \d+\) started ")
        self.assertIn("PRL_AO_WriteChannel(0, 0, 4095) = 0", trace)
        self.assertEqual(trace[-1], "PRL_Release_Card(0) = 0")
        self.assertEqual(rec[0], trace[0])
        self.assertEqual(rec[1], HEADING)
        self.assertEqual(len(rec), 4)
        for line in rec[2:]:
            self.assertRegex(line, r" Fulmar 0 0 4095$")


class KilledOnTheSpot(unittest.TestCase):
    def test_codes_older_than_a_second_are_in_the_file(self):
        with start("ao-single-value", menu="5", env={"PRLIO_SIM_RECORD": "rec.txt"}) as s:
            typed = ["-10", "0", "10", "5"]
            s.expect(PROMPT)
            for i, volts in enumerate(typed):
                s.sendline(volts)
                s.expect(CONTINUE)
                if i < len(typed) - 1:
                    s.key("c", until="\r\n\r\n" + PROMPT)
            time.sleep(2)
            s.child.kill(signal.SIGKILL)
            s.wait_exit()
            self.assertEqual(s.status, -signal.SIGKILL)
            codes = [int(l.split()[4]) for l in s.read("rec.txt").splitlines()
                     if not l.startswith("#")]
        # Each voltage as a code, then in volts.
        self.assertEqual(codes, [0, 0, 2047, 2048, 4095, 4095, 3071, 3071])


if __name__ == "__main__":
    unittest.main()
