"""prlio-cli as a shell script runs it against the simulated card: what it
acquires into each kind of file, the codes it plays, and its exit statuses
for wrong usage and for a library call that fails."""

import csv
import glob
import io
import os
import re
import struct
import subprocess
import tempfile
import unittest
import wave

from harness import BIN, BUILD, clean_env, dc, fault

TOOL = os.path.join(BIN, "prlio-cli")
HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "prlio", "prlio.h")

# Channel 0 sees 2.5 V, channel 2 -5 V: codes 8192 and -16384 in the +-10 V range.
LEVELS = dc(2.5, channel=0) + dc(-5.0, channel=2)


def output_code(volts):
    """The code the outputs take for `volts` (0 is -10 V, 4095 +10 V)."""
    return min(4095, max(0, round((volts + 10) / 20 * 4095)))


class PrlioCli(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="prlio-cli-")
        self.trace = os.path.join(self.dir, "trace.txt")

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.dir])

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_tool(self, *args, config=None, record=False, timeout=30):
        env = clean_env(self.dir, PRLIO_SIM_TRACE=self.trace)
        if config is not None:
            with open(self.path("sim.toml"), "w") as f:
                f.write(config)
            env["PRLIO_SIM_CONFIG"] = self.path("sim.toml")
        if record:
            env["PRLIO_SIM_RECORD"] = self.path("rec.txt")
        return subprocess.run([TOOL, *args], env=env, cwd=self.dir, capture_output=True,
                              text=True, timeout=timeout)

    def calls(self):
        if not os.path.exists(self.trace):
            return []
        with open(self.trace) as f:
            return [l.split("(", 1)[0] for l in f if not l.startswith("# ")]

    def recorded(self):
        """The recorded codes of each output channel, in time order."""
        codes = {}
        with open(self.path("rec.txt")) as f:
            for line in f:
                if not line.startswith("#"):
                    _, _, _, channel, code = line.split()
                    codes.setdefault(int(channel), []).append(int(code))
        return codes

    # -- acquire ---------------------------------------------------------------

    def test_acquire_into_csv_wav_and_the_library_data_file(self):
        base = ("acquire", "-m", "fulmar", "--rate", "1000", "-s", "10")
        r = self.run_tool(*base, "-c", "0,2", "-o", "in.csv", config=LEVELS)
        self.assertEqual((r.returncode, r.stderr), (0, ""))  # no progress for a short run
        with open(self.path("in.csv")) as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0], ["scan", "time_s", "CH0", "CH2"])
        self.assertEqual(rows[1:], [[str(i), f"{i / 1000:.6f}", "2.500000", "-5.000000"]
                                    for i in range(10)])
        self.assertEqual([c for c in self.calls() if c != "PRL_AI_AsyncCheck"], [
            "PRL_Register_Card", "PRL_AI_CH_Config", "PRL_AI_CH_Config", "PRL_AI_Config",
            "PRL_AI_ContBufferSetup", "PRL_AI_ContReadMultiChannels", "PRL_AI_AsyncClear",
            "PRL_AI_ContBufferReset", "PRL_Release_Card"])

        # The same as CSV on standard output.
        r = self.run_tool(*base, "-c", "0,2", "-o", "-", config=LEVELS)
        self.assertEqual(list(csv.reader(io.StringIO(r.stdout))), rows)

        r = self.run_tool(*base, "-c", "2,0", "-o", "in.wav", config=LEVELS)
        self.assertEqual(r.returncode, 0, r.stderr)
        with wave.open(self.path("in.wav")) as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate(),
                              w.getnframes()), (2, 2, 1000, 10))
            frames = struct.unpack("<20h", w.readframes(10))
        self.assertEqual(list(frames), [-16384, 8192] * 10)

        r = self.run_tool(*base, "-c", "0-2", "-o", "in.dat", config=LEVELS)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("in.dat"), "rb") as f:
            data = f.read()
        self.assertEqual(data[:8], b"PRLDAT1\0")
        # Fulmar (2) card 0, channels 0-2 at +-10 V, 1000 scans a second.
        self.assertEqual(struct.unpack_from("<HHHHIIII", data, 8), (2, 0, 3, 1, 40000, 40, 30, 38))
        codes = struct.unpack_from("<30h", data, 38)
        self.assertEqual((codes[0::3], codes[2::3]), ((8192,) * 10, (-16384,) * 10))

    def test_acquire_after_a_trigger_with_progress_for_a_longer_run(self):
        # The external trigger input's pulses begin 0.05 s after the start;
        # a run of 1.5 s reports how far it has come.
        r = self.run_tool("acquire", "-m", "Gannet", "-n", "3", "-c", "0", "--rate", "2000",
                          "-t", "1.5", "--trigger", "external", "-r", "+-5V", "-o", "in.csv",
                          config=LEVELS)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stderr, r"^(acquire: \d+ of 3000 scans \(\d+%\)\n)+$")
        with open(self.path("in.csv")) as f:
            rows = list(csv.reader(f))
        self.assertEqual(len(rows), 3001)
        self.assertEqual({r[2] for r in rows[1:]}, {"2.500000"})
        with open(self.trace) as f:
            trace = f.read()
        self.assertIn("PRL_Register_Card(3, 3) = 0", trace)
        self.assertIn("PRL_AI_CH_Config(0, 0, 2) = 0", trace)
        self.assertIn("PRL_AI_Config(0, 0, 2, 0, 0, 0, 0) = 0", trace)

    # -- play ------------------------------------------------------------------

    def test_play_shapes_and_files(self):
        with open(self.path("two.csv"), "w") as f:
            f.write("CH0,CH1\n-10,10\n0,5\n2.5,-2.5\n")
        with wave.open(self.path("ramp.wav"), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(20000)
            w.writeframes(struct.pack("<4h", -32768, -16384, 0, 16384))
        square = [output_code(5)] * 5 + [output_code(-5)] * 5
        ramp = [output_code(v) for v in (-10, -5, 0, 5)]
        for args, codes in (
                # One period of a 1 kHz square at 10 000 updates a second, twice.
                (["-m", "fulmar", "--shape", "square", "--frequency", "1000", "--rate", "10000",
                  "-I", "2"], {0: square * 2}),
                # A column a channel, through the outputs' multi-channel call.
                (["-m", "gannet", "-c", "0,1", "-i", "two.csv", "--rate", "1000"],
                 {0: [output_code(v) for v in (-10, 0, 2.5)],
                  1: [output_code(v) for v in (10, 5, -2.5)]}),
                # A WAV file (full scale +-10 V) on a Kestrel's output group.
                (["-m", "kestrel", "-g", "a", "-c", "1,3", "-i", "ramp.wav", "-I", "3"],
                 {1: ramp * 3, 3: ramp * 3}),
        ):
            with self.subTest(args=args):
                if os.path.exists(self.path("rec.txt")):
                    os.remove(self.path("rec.txt"))
                r = self.run_tool("play", *args, record=True)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(self.recorded(), codes)
                self.assertEqual(self.calls()[-2:], ["PRL_AO_ContBufferReset", "PRL_Release_Card"])

    # -- exit statuses ---------------------------------------------------------

    def test_wrong_usage_ends_2_before_any_call(self):
        for args, message in (
                ([], "a command is needed: acquire or play"),
                (["record", "-m", "fulmar"], "unknown command 'record' (acquire or play)"),
                (["acquire", "-o", "x.csv"], "acquire needs --model"),
                (["acquire", "-m", "fulmer", "-o", "x.csv"], "no model 'fulmer' (Curlew, Fulmar"),
                (["acquire", "-m", "fulmar", "-o", "x.csv", "-s", "10", "-t", "1"],
                 "give --samples or --seconds, not both"),
                (["acquire", "-m", "fulmar", "-o", "x.dat", "-c", "1-2"],
                 "a library data file holds channels 0 to N: --channels 0-1, not '1-2'"),
                (["acquire", "-m", "fulmar", "-o", "x.txt"], "say with --format what 'x.txt'"),
                (["acquire", "-m", "fulmar", "-o", "x.csv", "-c", "3-1"],
                 "--channels: the range '3-1' runs backwards"),
                (["acquire", "-m", "fulmar", "-o", "x.csv", "--rate", "fast"],
                 "--rate takes a number, not 'fast'"),
                (["acquire", "-m", "fulmar", "-o", "x.csv", "--trigger", "analog:20"],
                 "the trigger level must lie inside the input range"),
                (["play", "-m", "kestrel", "-g", "C"], "no output group 'C' (A, B or AB)"),
                (["play", "-m", "fulmar", "--shape", "wobble"], "no shape 'wobble'"),
                (["play", "-m", "fulmar", "-i", "x.csv", "--shape", "sine"],
                 "--input plays a file: no --shape with it"),
                (["play", "-m", "fulmar", "--colour", "red"], "unknown option '--colour'"),
                (["play", "-m", "fulmar", "-I"], "--iterations needs a value"),
        ):
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual(r.returncode, 2)
                first, second = r.stderr.splitlines()
                self.assertTrue(first.startswith("prlio-cli: " + message), first)
                self.assertEqual(second, "Try 'prlio-cli --help' for more information.")
                self.assertEqual(self.calls(), [])

    def test_a_failed_call_ends_1_with_its_name_and_status(self):
        for args, call, status, name in (
                (["acquire", "-m", "fulmar", "-s", "100", "-o", "x.csv"],
                 "PRL_AI_ContReadMultiChannels", -13, "PRL_ERR_BUSY"),
                (["acquire", "-m", "fulmar", "-s", "100", "-o", "x.dat"],
                 "PRL_AI_ContScanChannelsToFile", -17, "PRL_ERR_FILE"),
                (["acquire", "-m", "fulmar", "-s", "100", "-o", "x.csv"],
                 "PRL_AI_AsyncCheck", -12, "PRL_ERR_NOT_RUNNING"),
                (["play", "-m", "fulmar"], "PRL_AO_AsyncCheck", -2, "PRL_ERR_INVALID_CARD"),
                (["play", "-m", "lapwing", "-g", "b"], "PRL_AO_Group_Setup", -6,
                 "PRL_ERR_INVALID_CHANNEL"),
        ):
            with self.subTest(call=call):
                r = self.run_tool(*args, config=fault(call, status))
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr,
                                 f"prlio-cli: {call} failed: status {status} ({name})\n")
                calls = self.calls()
                self.assertEqual(calls[-2:], [call, "PRL_Release_Card"])
                self.assertFalse(os.path.exists(self.path("x.csv")))
        # A card that is not installed.
        r = self.run_tool("play", "-m", "fulmar", "-n", "9")
        self.assertEqual((r.returncode, r.stderr), (
            1, "prlio-cli: PRL_Register_Card failed: status -3 (PRL_ERR_NO_CARD)\n"))

    def test_help_and_a_version_that_matches_the_library(self):
        r = self.run_tool("--help")
        self.assertEqual(r.returncode, 0)
        self.assertTrue(r.stdout.startswith("Usage: prlio-cli acquire -m MODEL"))
        # The header's version macros, the library's version (its file name)
        # and the tool's own say the same major and minor version.
        with open(HEADER) as f:
            header = f.read()
        major = re.search(r"#define PRL_VERSION_MAJOR (\d+)", header).group(1)
        minor = re.search(r"#define PRL_VERSION_MINOR (\d+)", header).group(1)
        libraries = glob.glob(os.path.join(BUILD, "lib", "libprlio.so.*.*.*"))
        self.assertEqual([os.path.basename(l).rsplit(".", 1)[0] for l in libraries],
                         [f"libprlio.so.{major}.{minor}"])
        r = self.run_tool("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, rf"^prlio-cli {major}\.{minor}\.\d+ "
                                   rf"\(card library interface {major}\.{minor}\)\n$")
