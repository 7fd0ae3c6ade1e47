"""Expectations: [[expect]] entries checked when a program ends (one line on
standard error for each that is not met, and the exit status), and the same
check afterwards from its trace and recording (prlio-sim verify)."""

import os
import re
import subprocess
import unittest

from harness import BIN, start

RECORD = {"PRLIO_SIM_RECORD": "rec.txt"}

# ao-block-dma (Bittern 0) plays two passes of a sine of 8192 codes, one
# period in 1024 codes at 100 000 codes a second: 97.65625 Hz, first codes
# 2048, 2060, 2073; it ends with status 0.
MET = """
[[expect]]
call = "PRL_AO_ContWriteChannel"
args = ["*", 0, 0, 8192, 2, 400]
count = 1

[[expect]]
call = "PRL_AO_ContWriteChannel"
model = "Bittern"
after = "PRL_AO_Config"

[[expect]]
output = { model = "Bittern", number = 0, channel = 0 }
frequency = 97.65625

[[expect]]
output = { channel = 0 }
codes = "first.txt"

[[expect]]
call = "PRL_AO_AsyncClear"
args = ["*", "*", [0, 1]]
min_count = 1
max_count = 2
"""

NOT_MET = """
[[expect]]
call = "PRL_AO_WriteChannel"

[[expect]]
call = "PRL_AO_ContWriteChannel"
args = ["*", 0, 0, 4096]

[[expect]]
call = "PRL_AO_Config"
after = "PRL_AO_ContWriteChannel"

[[expect]]
output = { model = "Bittern", number = 0, channel = 0 }
frequency = 50
tolerance = 5

[[expect]]
output = { channel = 0 }
codes = "wrong.txt"

[[expect]]
output = { model = "Bittern", channel = 1 }
level = 2.5

[[expect]]
call = "PRL_AO_ContWriteChannel"
model = "Fulmar"
"""

# The lines of NOT_MET's expectations, each with the line its entry begins
# on in the file MET + NOT_MET, as the library and prlio-sim verify write them.
UNMET = [
    r"{f}:{l0}:1: expected PRL_AO_WriteChannel at least once; it was not called",
    r"{f}:{l1}:1: expected PRL_AO_ContWriteChannel\(\*, 0, 0, 4096, \.\.\.\) at least once; "
    r"it was not called \(1 other call of PRL_AO_ContWriteChannel, the first "
    r"PRL_AO_ContWriteChannel\(0, 0, 0, 8192, 2, 400, 1, 2\)\)",
    r"{f}:{l2}:1: expected PRL_AO_Config after PRL_AO_ContWriteChannel; "
    r"PRL_AO_Config\(0, 0, 0, 0, 0, 0, 1\) came before any call of PRL_AO_ContWriteChannel",
    r"{f}:{l3}:1: expected output 0 on Bittern 0 to play 50 Hz \(5 % either way\); "
    r"it played 97\.6\d* Hz",
    r"{f}:{l4}:1: expected output 0 to play the 3 codes of 'wrong.txt' first; "
    r"code 2 was 2060, not 2061",
    r"{f}:{l5}:1: expected output 1 on Bittern to play; it played nothing",
    r"{f}:{l6}:1: expected PRL_AO_ContWriteChannel on Fulmar at least once; it was not called "
    r"\(1 other call of PRL_AO_ContWriteChannel, the first PRL_AO_ContWriteChannel\(0, 0, 0, 8192, 2, 400, 1, 2\)\)",
]

FILES = {"first.txt": "2048\n2060 2073  # the first three\n", "wrong.txt": "2048, 2061, 2073\n"}


def entry_lines(text):
    """The line of each [[expect]] of `text`, counted from 1."""
    return [i + 1 for i, l in enumerate(text.split("\n")) if l == "[[expect]]"]


def unmet_patterns(path, config):
    lines = entry_lines(config)[-len(UNMET):]
    return [re.escape("prlio: ") + p.format(f=re.escape(path), **{f"l{i}": n for i, n in enumerate(lines)})
            for i, p in enumerate(UNMET)]


def run_block_dma(config, files=FILES, env=None):
    """Runs ao-block-dma to its end; gives its status, what it wrote on the
    terminal, and the paths of its configuration, trace and recording
    (copied out of the scratch directory, which goes)."""
    with start("ao-block-dma", config, menu="1", env=dict(RECORD, **(env or {})), files=files) as s:
        status = s.wait_exit()
        out = s.output()
        keep = {}
        for name in ("sim.toml", "trace.txt", "rec.txt", *files):
            with open(s.path(name)) as f:
                keep[name] = f.read()
        config_path = s.path("sim.toml")
    return status, out, config_path, keep


def prlio_sim(*args, cwd):
    p = subprocess.run([os.path.join(BIN, "prlio-sim"), *args], cwd=cwd, capture_output=True,
                       text=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


class AtTheEnd(unittest.TestCase):
    def test_met_and_unmet_expectations_of_one_run_and_the_same_verdict_afterwards(self):
        config = MET + NOT_MET
        status, out, path, kept = run_block_dma(config)
        self.assertEqual(status, 3)  # it would have ended with 0
        lines = [l for l in out.split("\n") if l.startswith("prlio: ")]
        patterns = unmet_patterns(path, config)
        self.assertEqual(len(lines), len(patterns), lines)
        for line, pattern in zip(lines, patterns):
            self.assertRegex(line, "^" + pattern + "$")

        # Afterwards, from the files the run left.
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            for name, text in kept.items():
                with open(os.path.join(d, name), "w") as f:
                    f.write(text)
            rc, stdout, _ = prlio_sim("verify", "sim.toml", "trace.txt", "rec.txt", cwd=d)
            self.assertEqual(rc, 1, stdout)
            got = [l.strip() for l in stdout.split("\n") if l.strip().startswith("prlio: ")]
            self.assertEqual(len(got), len(UNMET), stdout)
            for line, pattern in zip(got, unmet_patterns("sim.toml", config)):
                self.assertRegex(line, "^" + pattern + "$")
            self.assertRegex(stdout, r"^ao-block-dma \(pid \d+\) started \S+: 7 not met\n")

            with open(os.path.join(d, "met.toml"), "w") as f:
                f.write(MET)
            rc, stdout, _ = prlio_sim("verify", "met.toml", "trace.txt", "rec.txt", cwd=d)
            self.assertEqual((rc, stdout.split(": ", 1)[1]), (0, "every expectation met\n"))

            # Strict: every call no expectation names is not met either.
            with open(os.path.join(d, "strict.toml"), "w") as f:
                f.write("strict = true\n" + MET)
            rc, stdout, _ = prlio_sim("verify", "strict.toml", "trace.txt", "rec.txt", cwd=d)
            self.assertEqual(rc, 1)
            self.assertIn("prlio: strict.toml: strict: PRL_Register_Card was called once and no "
                          "expectation names it", stdout)
            self.assertNotIn("strict: PRL_AO_ContWriteChannel", stdout)

            # Bad input: 2.
            for args in (["met.toml", "none.txt"], ["met.toml", "trace.txt"], ["nothing.toml", "trace.txt"],
                         ["met.toml"]):
                with self.subTest(args=args):
                    self.assertEqual(prlio_sim("verify", *args, cwd=d)[0], 2)

    def test_a_run_that_meets_every_expectation_keeps_its_status_and_says_nothing(self):
        status, out, _, _ = run_block_dma(MET)
        self.assertEqual(status, 0)
        self.assertNotIn("prlio: ", out)

    def test_expect_status_replaces_the_default(self):
        status, out, _, _ = run_block_dma('expect_status = 9\n[[expect]]\ncall = "PRL_DI_ReadPort"\n')
        self.assertEqual(status, 9)
        self.assertIn("expected PRL_DI_ReadPort at least once; it was not called", out)


class WorkedExample(unittest.TestCase):
    """The documentation's example: ao-single-value given 5 V writes code
    3071 to DA0."""

    CONFIG = """
[[expect]]
call = "PRL_AO_WriteChannel"
args = ["*", 0, 3071]
count = 1
"""

    def run_volts(self, volts):
        prompt = " Please input output Voltage value in [-10v ~ +10v]:"
        with start("ao-single-value", self.CONFIG, menu="5") as s:
            s.expect(prompt)
            s.sendline(volts)
            s.expect("press (C)ontinue or Quit :")
            s.key("q", until_exit=True)
            return s.status, s.output()

    def test_five_volts_passes_three_volts_fails(self):
        status, out = self.run_volts("5")
        self.assertEqual(status, 255)  # the program's own status after a quit
        self.assertNotIn("prlio: ", out)
        status, out = self.run_volts("3.0")
        self.assertEqual(status, 255)  # not 0, so it stays
        self.assertRegex(out, r"prlio: \S+sim.toml:2:1: expected PRL_AO_WriteChannel\(\*, 0, 3071, \.\.\.\) "
                              r"exactly once; it was not called \(1 other call of PRL_AO_WriteChannel, "
                              r"the first PRL_AO_WriteChannel\(0, 0, 2661\)\)")


if __name__ == "__main__":
    unittest.main()
