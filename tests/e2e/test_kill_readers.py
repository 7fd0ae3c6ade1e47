"""Programs killed with SIGKILL at several moments of a run, and then every
reader of what they left: the replay of the recording as an input signal
(prlio-sim show), prlio-plot on the recording and on the library's data
file, prlio-datfile on the data file, and prlio-sim verify on the call
trace and the recording.  Each reader either reads the file or refuses it
with one line and its failure status; none shows a traceback or dies of a
signal, and the trace and the recording hold whole lines only (but for a
last line cut by the system when the kill lands inside a write).

PRLIO_KILL_MOMENTS sets the moments (seconds after the run has begun,
comma-separated); the default is a short spread that reaches the first
blocks written and a later one."""

import os
import re
import signal
import subprocess
import time
import unittest

import harness
from harness import start

MOMENTS = [float(m) for m in
           os.environ.get("PRLIO_KILL_MOMENTS", "0,0.15,0.6,1.3").split(",") if m.strip()]

RUN_LINE = re.compile(r"^# \S+ \(pid \d+\) started \S+$")
HEADING = "# time_s model number channel code"
RECORDED = re.compile(r"^\d+\.\d{9} Fulmar 0 0 \d+$")
# A call, or a note of the library's own activity.
TRACED = re.compile(r"^(PRL_\w+\(.*\) = (\d+|-\d+ PRL_ERR_\w+) @\d+\.\d{9}( wrote .*\S)?|# [A-Z]\w* .*\S)$")
# What a crash or a sanitizer leaves on standard error.
BROKEN = re.compile(r"Traceback|Error:|ERROR: \w+Sanitizer|runtime error:|Segmentation|Aborted")

EXPECTATIONS = '[[expect]]\ncall = "PRL_Register_Card"\n'
REPLAY = '[[signal]]\nmodel = "Fulmar"\nchannel = 0\nshape = "file"\npath = "rec.txt"\n'


def killed_at(s, moment):
    """Kills the session's program `moment` seconds from now."""
    time.sleep(moment)
    s.child.kill(signal.SIGKILL)
    s.wait_exit()
    return s.status


class KilledThenRead(unittest.TestCase):
    # Every reader run, with the statuses it gave, and the lines of the
    # trace and the recording looked at; for the campaign's figures.
    tally = {}
    lines = 0

    @classmethod
    def tearDownClass(cls):
        if cls.tally:
            print(f"\nkill -9 then the readers: {cls.lines} whole lines; " + ", ".join(
                f"{k} {dict(sorted(v.items()))}" for k, v in sorted(cls.tally.items())))

    def read_with(self, what, args, failing=(1, 2), cwd=None):
        """Runs one reader; it reads (status 0) or refuses with one line and
        a status in `failing`."""
        p = subprocess.run(args, capture_output=True, text=True, timeout=120, cwd=cwd,
                           errors="replace", env=harness.clean_env(cwd or "/tmp"))
        self.tally.setdefault(what, {}).setdefault(p.returncode, 0)
        self.tally[what][p.returncode] += 1
        self.assertNotRegex(p.stderr, BROKEN, f"{what}: {p.stderr}")
        if p.returncode != 0:
            self.assertIn(p.returncode, failing, f"{what}: {p.stderr}")
            if what != "prlio-sim verify":  # a verdict names each expectation not met
                self.assertEqual(p.stderr.count("\n"), 1, f"{what}: {p.stderr!r}")
        return p

    def whole_lines(self, path, data_line):
        """The file's lines, every one of them whole, and whether the file
        ends inside a line.  The system stops a write that a SIGKILL lands in
        at a page boundary, so that a file written many lines at a time (the
        recording's block of up to 64 KiB) can be left with its last line
        cut; no other line may be."""
        if not os.path.exists(path):
            return [], False
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
        cut = bool(text) and not text.endswith("\n")
        lines = text.splitlines()
        if cut:
            key = f"{os.path.basename(path)} ending inside a line (at a 4 KiB boundary)"
            self.tally.setdefault(key, {}).setdefault(len(text) % 4096 == 0, 0)
            self.tally[key][len(text) % 4096 == 0] += 1
            lines.pop()
        KilledThenRead.lines += len(lines)
        for i, line in enumerate(lines):
            if not (RUN_LINE.match(line) or line == HEADING or data_line.match(line)):
                self.fail(f"{path} line {i + 1} is not whole: {line!r}")
        return lines, cut

    @staticmethod
    def tools(*names):
        return [os.path.join(harness.BIN, n) for n in names]

    def test_a_recording_run_killed_then_replayed_plotted_and_verified(self):
        for moment in MOMENTS:
            with self.subTest(moment=moment):
                s = start("fulmar-ao-dbuf", "time_scale = 2\n", files={
                    "replay.toml": REPLAY, "expect.toml": EXPECTATIONS},
                    env={"PRLIO_SIM_RECORD": "rec.txt"})
                with s:
                    s.expect("Data count : ")  # the output is under way
                    self.assertEqual(killed_at(s, moment), -signal.SIGKILL)
                    rec, cut = self.whole_lines(s.path("rec.txt"), RECORDED)
                    self.whole_lines(s.trace_path, TRACED)
                    sim, plot = self.tools("prlio-sim", "prlio-plot")
                    shown = self.read_with("replay", [sim, "show", s.path("replay.toml")],
                                           cwd=s.dir)
                    if cut:  # a cut file is refused as such
                        self.assertIn("the recording is cut short", shown.stderr)
                    elif any(RECORDED.match(line) for line in rec):
                        self.assertEqual(shown.returncode, 0, shown.stderr)
                    self.read_with("prlio-plot recording",
                                   [plot, s.path("rec.txt"), "-o", s.path("rec.svg")], cwd=s.dir)
                    self.read_with("prlio-sim verify",
                                   [sim, "verify", s.path("expect.toml"), s.trace_path,
                                    s.path("rec.txt")], cwd=s.dir)

    def test_a_run_storing_a_data_file_killed_then_read(self):
        for moment in MOMENTS:
            with self.subTest(moment=moment):
                s = start("gannet-ai-dbuf-file", "time_scale = 5\n",
                          files={"expect.toml": EXPECTATIONS})
                with s:
                    s.expect("Data count : ")  # the acquisition is under way
                    self.assertEqual(killed_at(s, moment), -signal.SIGKILL)
                    self.whole_lines(s.trace_path, TRACED)
                    sim, plot, datfile = self.tools("prlio-sim", "prlio-plot", "prlio-datfile")
                    dat = s.path("Gannetd.dat")
                    if os.path.exists(dat):
                        self.read_with("prlio-datfile", [datfile, dat], failing=(1,), cwd=s.dir)
                        self.read_with("prlio-plot data file",
                                       [plot, dat, "-o", s.path("dat.svg")], failing=(1,),
                                       cwd=s.dir)
                    self.read_with("prlio-sim verify",
                                   [sim, "verify", s.path("expect.toml"), s.trace_path],
                                   cwd=s.dir)


if __name__ == "__main__":
    unittest.main()
