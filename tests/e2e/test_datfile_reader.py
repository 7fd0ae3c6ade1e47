"""prlio-datfile, the reader of the data files the library writes: the
table and the comma-separated form, a choice of channels, and what it says
about files and arguments it cannot use."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from harness import BIN

TOOL = os.path.join(BIN, "prlio-datfile")


def datfile(ranges, codes, card_type=2, number=1, scan=400, sample=100, stored=None):
    """The bytes of a library data file holding `codes`, scan after scan."""
    n = len(ranges)
    head = b"PRLDAT1\0" + struct.pack(
        "<HHHHIIII", card_type, number, n, ranges[0], scan, sample,
        len(codes) if stored is None else stored, 32 + 2 * n)
    return head + struct.pack(f"<{n}H", *ranges) + struct.pack(f"<{len(codes)}h", *codes)


# Three channels on the +-10 V, +-5 V and 0-10 V ranges; two whole scans and
# a last one cut short after its first sample.
THREE = datfile([1, 2, 5], [16384, -16384, -32768, 3277, 0, 0, -3277])


class Reader(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="prlio-datfile-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.three = self.lay("three.dat", THREE)

    def lay(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def run_tool(self, *args, stdout=subprocess.PIPE):
        return subprocess.run([TOOL, *args], stdout=stdout, stderr=subprocess.PIPE,
                              text=True, timeout=20)

    def test_csv_has_a_header_and_one_row_per_scan(self):
        cases = [
            ([], "scan,time_s,CH0,CH1,CH2\n"
                 "0,0.000000,5.000000,-2.500000,5.000000\n"
                 "1,0.000010,1.000061,0.000000,0.000000\n"
                 "2,0.000020,-1.000061,,\n"),
            (["--channels", "2,0"], "scan,time_s,CH2,CH0\n"
                                    "0,0.000000,5.000000,5.000000\n"
                                    "1,0.000010,0.000000,1.000061\n"
                                    "2,0.000020,,-1.000061\n"),
            (["--channels=1-2"], "scan,time_s,CH1,CH2\n"
                                 "0,0.000000,-2.500000,5.000000\n"
                                 "1,0.000010,0.000000,0.000000\n"
                                 "2,0.000020,,\n"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                r = self.run_tool("--csv", *args, self.three)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, expected, ""))

    def test_table_shows_the_chosen_channels_under_the_whole_file_heading(self):
        r = self.run_tool(self.three, "--channels", "2,0")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[0], f"# {self.three}: Fulmar card 1, channels 0-2, "
                                   "3 scans (7 samples)")
        self.assertEqual(lines[2], "# ranges: CH0 +-10 V, CH1 +-5 V, CH2 0-10 V")
        self.assertEqual(lines[3].split(), ["scan", "time_s", "CH2", "CH0"])
        self.assertEqual([l.split() for l in lines[4:]],
                         [["0", "0.000000", "5.0000", "5.0000"],
                          ["1", "0.000010", "0.0000", "1.0001"],
                          ["2", "0.000020", "-1.0001"]])

    def test_file_cut_short_is_read_as_far_as_it_goes(self):
        short = self.lay("short.dat", datfile([1], [100, 200], stored=5))
        table = self.run_tool(short)
        self.assertIn("# the file ends early: 5 samples announced, 2 held\n", table.stdout)
        csv = self.run_tool("--csv", short)
        self.assertEqual(csv.stdout, "scan,time_s,CH0\n0,0.000000,0.030518\n1,0.000010,0.061035\n")
        self.assertEqual(csv.stderr, f"prlio-datfile: {short}: the file ends early: "
                                     "5 samples announced, 2 held\n")

    def test_what_it_cannot_use_is_named_and_nothing_is_printed(self):
        text = self.lay("Fulmard.txt", b" ContScanChannels with Double Buffer Transfer \n\n\n")
        missing = os.path.join(self.dir, "none.dat")
        cases = [
            # arguments, exit status, the message on standard error
            ([], 2, "no data file named"),
            (["--channels", "1,x", self.three], 2,
             "--channels: 'x' in '1,x' is not a channel or a range of channels (e.g. 0,2 or 1-3)"),
            (["--channels", "3-1", self.three], 2, "'3-1' in '3-1' is not a channel"),
            (["--channels", "0,0-1", self.three], 2, "channel 0 is named twice in '0,0-1'"),
            (["--channels"], 2, "--channels needs a list of channels"),
            (["--colour", self.three], 2, "unknown option '--colour'"),
            (["--csv", self.three, self.three], 2, "--csv prints one file; name one"),
            (["--channels", "0,3", self.three], 1,
             f"{self.three}: no channel 3 (the file holds channels 0-2)"),
            ([missing], 1, f"{missing}: No such file or directory"),
            ([text], 1, f"{text}: a text file, not a data file of the card library"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertTrue(r.stderr.startswith("prlio-datfile: "), r.stderr)
                self.assertEqual(r.stdout, "")

    def test_every_code_of_every_range_prints_as_printf_would(self):
        # Volts and times are formatted without printf; they must come out
        # as "%.6f" and "%9.4f" write them: every code of every range (and
        # of an unknown range), negative codes, and scan intervals whose
        # times fall next to a half of the last decimal.
        ranges = [1, 2, 3, 4, 5, 6, 7, 8, 9]
        full = {1: (10.0, True), 2: (5.0, True), 3: (2.5, True), 4: (1.25, True),
                5: (10.0, False), 6: (5.0, False), 7: (2.5, False), 8: (1.25, False)}
        codes = [c for c in range(-32768, 32768) for _ in ranges]

        def volts(code, r):
            if r not in full:
                return None
            fs, bipolar = full[r]
            return code * fs / 32768.0 if bipolar else (code & 0xFFFF) * fs / 65536.0

        for scan in (20, 7, 4294967295):
            with self.subTest(scan=scan):
                path = self.lay(f"all{scan}.dat", datfile(ranges, codes, scan=scan))
                r = self.run_tool("--csv", path)
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = r.stdout.splitlines()
                self.assertEqual(len(lines), 65537)
                step = scan / 40e6
                for k in range(0, 65536, 1 if scan == 20 else 97):
                    code = k - 32768
                    cells = ["" if volts(code, g) is None else "%.6f" % volts(code, g)
                             for g in ranges]
                    self.assertEqual(lines[k + 1], ",".join([str(k), "%.6f" % (k * step)] + cells))
                table = self.run_tool(path, "--channels", "0,4,8").stdout.splitlines()
                for k in range(0, 65536, 89):
                    code = k - 32768
                    self.assertEqual(table[k + 4], "%10d %10.6f %9.4f %9.4f %9s" % (
                        k, k * step, volts(code, 1), volts(code, 5), "?"))

    def test_what_is_not_a_data_file_is_refused_before_it_is_read(self):
        # Each of these is refused at once, however large: a device that
        # never ends, a named pipe with no writer, a directory, two
        # gigabytes of zeros (sparse), and headers no library writes.
        zeros = os.path.join(self.dir, "zeros.dat")
        with open(zeros, "wb") as f:
            f.truncate(2 << 30)
        fifo = os.path.join(self.dir, "pipe.dat")
        os.mkfifo(fifo)
        wide = self.lay("wide.dat", datfile([1] * 3, [0] * 6)[:12] + struct.pack("<H", 65535)
                        + bytes(18))
        cases = [
            ("/dev/zero", "/dev/zero: not a regular file"),
            (fifo, f"{fifo}: not a regular file"),
            (self.dir, f"{self.dir}: a directory"),
            (zeros, f"{zeros}: not a Petrel data file"),
            (wide, f"{wide}: damaged header: it declares 65535 channels, a scan holds 1 to 256"),
            (self.lay("stub.dat", b"PRLDAT1\0\2\0"),
             "damaged header: 10 bytes, a header takes 32 or more"),
            (self.lay("tiny.dat", datfile([1], [])[:34 - 1]), "damaged header"),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                r = self.run_tool(path)
                self.assertEqual((r.returncode, r.stdout), (1, ""), r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertIn(message, r.stderr)

    def test_help_and_a_full_output(self):
        r = self.run_tool("--help")
        self.assertEqual(r.returncode, 0)
        self.assertTrue(r.stdout.startswith("Usage: prlio-datfile [--csv] [--channels LIST]"))
        self.assertIn("--channels LIST", r.stdout)
        r = self.run_tool("--version")
        self.assertEqual((r.returncode, r.stdout), (0, "prlio-datfile 1.0.0\n"))
        with open("/dev/full", "w") as full:
            r = self.run_tool("--csv", self.three, stdout=full)
        self.assertEqual(r.returncode, 1)
        self.assertIn("standard output: No space left on device", r.stderr)


if __name__ == "__main__":
    unittest.main()
