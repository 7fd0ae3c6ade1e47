"""prlio-sim as a user runs it from a shell: its listings, its problem
reports and its exit statuses."""

import os
import subprocess
import tempfile
import unittest

from harness import BIN

TOOL = os.path.join(BIN, "prlio-sim")

TWO_CARDS = """\
[[card]]
model = "Kestrel"
number = 2
[[card]]
model = 1
[[signal]]
channel = 3
shape = "dc"
offset = 2.5
[trigger]
first = 0.25
period = 0
[[fault]]
call = "PRL_AI_Config"
status = -7
skip = 1
count = 2
"""

BAD = """\
[[card]]
model = "Fulmer"
[[card]]
model = "Curlew"
[[signal]]
model = "Curlew"
channel = 4
[trigger]
period = 1e-9
[[fault]]
call = "PRL_AI_Confg"
status = 65536
"""


class PrlioSim(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="prlio-sim-")
        self.addCleanup(self.dir.cleanup)

    def file(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_tool(self, *args, config=None):
        env = {"PATH": "/usr/bin:/bin", "LANG": "C"}
        for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if var in os.environ:
                env[var] = os.environ[var]
        if config is not None:
            env["PRLIO_SIM_CONFIG"] = config
        return subprocess.run([TOOL, *args], env=env, capture_output=True, text=True,
                              timeout=20, cwd=self.dir.name)

    def test_cards_of_the_defaults_and_of_a_file(self):
        r = self.run_tool("cards")
        self.assertEqual(r.returncode, 0)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), 48)  # numbers 0 to 3 of every model
        self.assertEqual(lines[4].split()[:6], ["Fulmar", "code", "2", "number", "0", "inputs"])
        self.assertEqual(r.stderr, "")

        listed = self.file("two.toml", TWO_CARDS)
        other = self.file("other.toml", '[[card]]\nmodel = "Gannet"\n')
        for args, config in (((listed,), None), ((), listed), ((listed,), other)):
            with self.subTest(args=args, config=config):
                r = self.run_tool("cards", *args, config=config)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout.splitlines(), [
                    "Kestrel  code  7  number 2      inputs 16  outputs 4  ports A B C  "
                    "counters 2  output group A",
                    "Curlew   code  1  number 0      inputs  4  outputs 2  ports A B C  "
                    "counters 2  simultaneous sampling",
                ])

    def test_check_lists_every_problem_with_its_place(self):
        bad = self.file("bad.toml", BAD)
        r = self.run_tool("check", bad)
        self.assertEqual(r.returncode, 1)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), 5, r.stdout)
        self.assertEqual(lines[0],
            f"{bad}:2:9: unknown model 'Fulmer'; did you mean 'Fulmar'? (models: Curlew, Fulmar, "
            "Gannet, Avocet, Egret, Bittern, Kestrel, Lapwing, Heron, Ibis, Jacana, Dunlin; or a "
            "card-type code from 1 to 12)")
        self.assertEqual(lines[1],
            f"{bad}:7:11: 'channel' in [[signal]] must be an integer from 0 to 3 "
            "(Curlew has 4 analog inputs) (got 4)")
        self.assertEqual(lines[2],
            f"{bad}:9:10: 'period' in [trigger] must be 0 or a number from 0.000000025 to 86400 "
            "seconds (got 1e-09)")
        self.assertTrue(lines[3].startswith(
            f"{bad}:11:8: unknown call 'PRL_AI_Confg' in [[fault]] (closest: PRL_AI_Config, "))
        self.assertEqual(lines[4],
            f"{bad}:12:10: 'status' in [[fault]] must be a negative status of the library, "
            "from -20 to -1 (got 65536)")

        good = self.file("good.toml", TWO_CARDS)
        r = self.run_tool("check", good)
        self.assertEqual((r.returncode, r.stdout), (0, f"{good}: no problems found\n"))

        # cards and show refuse a bad file too, with the problems on stderr.
        for command in ("cards", "show"):
            r = self.run_tool(command, bad)
            self.assertEqual((r.returncode, r.stdout), (1, ""))
            self.assertEqual(len(r.stderr.splitlines()), 5)

    def test_files_that_cannot_be_read(self):
        os.mkfifo(os.path.join(self.dir.name, "fifo"))
        cases = (
            ("missing.toml", "cannot open the configuration file: No such file or directory"),
            (".", "the configuration must be a regular file; this is a directory"),
            ("fifo", "the configuration must be a regular file; this is a FIFO"),
            ("/dev/zero", "the configuration must be a regular file; this is a character device"),
        )
        for name, reason in cases:
            with self.subTest(name=name):
                r = self.run_tool("check", name)
                self.assertEqual((r.returncode, r.stdout), (1, f"{name}: {reason}\n"))

    def test_show_gives_the_effective_settings(self):
        failing = '[[calibration]]\nmodel = "Kestrel"\nstatus = -19\n'
        r = self.run_tool("show", self.file("two.toml", TWO_CARDS + failing))
        self.assertEqual(r.returncode, 0, r.stderr)
        for part in (
            "[cards]\n  Kestrel 2\n  Curlew 0\n",
            "  Curlew 0         CH0-2: sine 5 V peak, 100 Hz\n"
            "                   CH3: dc 2.5 V\n",
            "  Kestrel 2        CH0-2: sine 5 V peak, 100 Hz\n"
            "                   CH3: dc 2.5 V\n"
            "                   CH4-15: sine 5 V peak, 100 Hz\n",
            "  one pulse 0.25 s after the start\n",
            "  dio_loopback = true",
            "  gate: square wave of 1000 Hz, high 0.5 of each period\n"
            "  source: clock of 1000000 Hz\n",
            # Statuses with their names.
            "  Kestrel  2     fails with -19 PRL_ERR_CALIBRATION; errors:",
            "  PRL_AI_Config fails with -7 PRL_ERR_INVALID_PORT after 1 call that succeed, 2 times\n",
        ):
            self.assertIn(part, r.stdout)

        # Pulses and faults for some cards: the pulses per card, the cards
        # of each fault rule.
        some = ('[[card]]\nmodel = "Fulmar"\n[[card]]\nmodel = "Fulmar"\nnumber = 1\n'
                '[[card]]\nmodel = "Gannet"\n'
                '[[trigger]]\nenabled = false\n[[trigger]]\nmodel = "Fulmar"\nnumber = 1\n'
                '[[fault]]\nmodel = "Gannet"\ncall = "PRL_AI_Config"\n')
        r = self.run_tool("show", self.file("some.toml", some))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("[trigger]  pulses on the external trigger input, timed from each start\n"
                      "  Fulmar 0         none (enabled = false)\n"
                      "  Fulmar 1         first 0.05 s after the start, then every 0.1 s, with no end\n"
                      "  Gannet 0         none (enabled = false)\n", r.stdout)
        self.assertIn("  PRL_AI_Config on every Gannet fails with -1 PRL_ERR_NOT_SUPPORTED",
                      r.stdout)

        r = self.run_tool("show")
        self.assertIn("from the defaults (no configuration file)", r.stdout)
        self.assertIn("  card numbers 0 to 3 of every model\n", r.stdout)
        self.assertIn("  Fulmar   0     finishes; errors:", r.stdout)
        self.assertIn("  first 0.05 s after the start, then every 0.1 s, with no end\n", r.stdout)
        self.assertIn("  none: every call does its work\n", r.stdout)

    def test_usage(self):
        r = self.run_tool("--help")
        self.assertEqual(r.returncode, 0)
        self.assertTrue(r.stdout.startswith("Usage: prlio-sim COMMAND [FILE]\n"))
        r = self.run_tool("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, r"^prlio-sim \d+\.\d+")
        for args in ((), ("frob",), ("check",), ("cards", "a", "b"), ("cards", "--all")):
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual((r.returncode, r.stdout), (2, ""))
                self.assertTrue(r.stderr.startswith("prlio-sim: "))


if __name__ == "__main__":
    unittest.main()
