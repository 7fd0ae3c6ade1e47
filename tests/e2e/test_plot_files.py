"""prlio-plot on small files made for what the programs rarely write: the
runs of an appended recording, a recording larger than the reader's chunk,
other spacing, bad and empty input, and command-line errors."""

import os
import shutil
import tempfile
import unittest

import numpy as np

from test_plot import Picture, plot


class Files(unittest.TestCase):
    """Small files for what the programs rarely write."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="prlio-plot-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, content):
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(os.path.join(self.dir, name), mode) as f:
            f.write(content)

    def test_runs_of_an_appended_recording(self):
        self.write("rec.txt",
                   "# time_s model number channel code\n# ao-single-value 100 2026-01-01T10:00:00\n"
                   "0.100000000 Fulmar 0 0 2047\n0.300000000 Fulmar 0 0 4095\n"
                   "# time_s model number channel code\n# ao-pair-update 200 2026-01-01T10:01:00\n"
                   "5.000000000 Gannet 1 0 0\n5.000000000 Gannet 1 1 4095\n"
                   "5.500000000 Gannet 1 0 3071\n"
                   "# time_s model number channel code\n# ai-single-read 300 2026-01-01T10:02:00\n")
        # (options, labels, samples, xlim in ms); by default the last run
        # that played anything.
        cases = [
            ([], ["Gannet 1 AO0", "Gannet 1 AO1"], [2, 1], [0, 500]),
            (["--run", "3"], [], [], [0, 1]),
            (["--run", "1"], ["Fulmar 0 AO0"], [2], [0, 200]),
            (["--run", "all"], ["run 1: Fulmar 0 AO0", "run 2: Gannet 1 AO0", "run 2: Gannet 1 AO1"],
             [2, 2, 1], [0, 500]),
            (["--absolute", "--run", "1"], ["Fulmar 0 AO0"], [2], [100, 300]),
        ]
        for options, labels, samples, xlim in cases:
            with self.subTest(options=options):
                p, d = plot(self.dir, "rec.txt", *options)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual([t["label"] for t in d["traces"]], labels)
                self.assertEqual([t["samples"] for t in d["traces"]], samples)
                self.assertEqual([round(x, 6) for x in d["xlim"]], xlim)
        # A level holds until the next code: AO1 stays at +10 V to the end.
        p, d = plot(self.dir, "rec.txt")
        pic = Picture(d, self.dir)
        held = d["traces"][1]
        self.assertEqual(held["v_min"], 10.0)
        self.assertLessEqual(abs(pic.rows_of(held["colour"], 100, 300).mean() - pic.row(10.0)), 1.5)
        p, d = plot(self.dir, "rec.txt", "--run", "3")
        self.assertEqual(d["notes"], ["rec.txt: run 3 recorded no output codes"])
        p, _ = plot(self.dir, "rec.txt", "--run", "4")
        self.assertEqual(p.returncode, 1)
        self.assertIn("rec.txt: there is no run 4: the recording holds 3 runs", p.stderr)

    def test_large_recording_read_in_chunks(self):
        # More than one chunk of the reader (16 MiB): a run whose heading
        # lies beyond the first chunk, and a faulty line there.  A sine of
        # +-5 V with one code of +10 V in it: the spike must show.
        n = 700000
        t = np.arange(n) * 1e-5
        codes = (2048 + 1023 * np.sin(2 * np.pi * np.arange(n) / 1000)).astype(int)
        spike = 300001
        codes[spike] = 4095
        lines = [f"{a:.9f} Kestrel 0 0 {c}\n" for a, c in zip(t.tolist(), codes.tolist())]
        head = "# time_s model number channel code\n"
        second = 650000
        body = head + "".join(lines[:second]) + head + "".join(lines[second:])
        self.write("big.txt", body)
        p, d = plot(self.dir, "big.txt", "--run", "1")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(d["traces"][0]["samples"], second)
        self.assertEqual(d["traces"][0]["v_max"], 10.0)
        pic = Picture(d, self.dir)
        rows = pic.rows_of(d["traces"][0]["colour"], spike * 1e-5 - 0.01, spike * 1e-5 + 0.01)
        self.assertLessEqual(abs(rows.min() - pic.row(10.0)), 2)
        # Elsewhere the trace stays within the sine's +-5 V.
        away = pic.rows_of(d["traces"][0]["colour"], 4.0, 5.0)
        self.assertGreaterEqual(away.min(), pic.row(5.1))
        p, d = plot(self.dir, "big.txt")
        self.assertEqual(d["traces"][0]["samples"], n - second)
        self.assertAlmostEqual(d["xlim"][1], (n - second - 1) * 1e-2, places=6)
        broken = lines[:]
        broken[660000] = "6.600000000 Kestrel 0 x 2047\n"
        self.write("bad.txt", head + "".join(broken))
        p, _ = plot(self.dir, "bad.txt")
        self.assertEqual(p.returncode, 1)
        self.assertIn("bad.txt:660002: the channel 'x' is not a number", p.stderr)

    def test_bad_and_empty_input(self):
        dat = bytearray(b"PRLDAT1\0" + bytes(24) + bytes(2) + (100).to_bytes(2, "little") * 4)
        dat[8:10] = (2).to_bytes(2, "little")
        dat[12:14] = (1).to_bytes(2, "little")
        dat[14:16] = (1).to_bytes(2, "little")
        dat[16:20] = (400).to_bytes(4, "little")
        dat[24:28] = (10).to_bytes(4, "little")   # ten samples announced, four held
        dat[28:32] = (34).to_bytes(4, "little")
        dat[32:34] = (1).to_bytes(2, "little")
        damaged = bytes(dat[:28]) + (99).to_bytes(4, "little") + bytes(dat[32:])
        # (name, content, exit status, what stderr says)
        cases = [
            ("rec.txt", "# time_s model number channel code\n0.1 Fulmar 0 0 2047\n"
             "0.2 Fulmar 0 0\n", 1, "rec.txt:3: expected '<seconds> <model> <card number> "
             "<channel> <code>', found 4 fields"),
            ("rec.txt", "#\n0.1 Fulmar 0 0 99999\n", 1, "rec.txt:2: the code '99999' is not"),
            ("Fulmard.txt", " Title\n\n\nCH0 \n======================\n1.0000  \n1.0000  2.0000  \n"
             "3.0000  \n", 1, "Fulmard.txt:7: 2 values where the lines before hold 1"),
            ("Gannetd.txt", " Title\n\nCH0 \n======================\n1.0000  \n1.0x00  \n", 1,
             "Gannetd.txt:6: '1.0x00' is not a number of volts"),
            ("DmaData.dat", "CH0 :\n0x0ccd(1.00V)\n0x0ccd 1.00V\n", 1,
             "DmaData.dat:3: expected a sample as '0x<code>(<volts>V)'"),
            ("junk.bin", b"\x7fELF\x02\x01\x01\0\0\0", 1, "junk.bin: not a data file"),
            ("Bad.dat", damaged, 1, "Bad.dat: damaged header"),
            ("missing.txt", None, 1, "missing.txt: No such file or directory"),
            ("Short.dat", bytes(dat), 0, "Short.dat ends early: 10 samples announced, 4 held"),
            ("empty.txt", "", 0, "empty.txt is empty"),
            ("rec.txt", "# time_s model number channel code\n", 0,
             "rec.txt: no output codes recorded"),
            ("dmaData.txt", " ContScanChannels with Double Buffer Transfer \n\n\n"
             "CH0   CH1   CH2   CH3 \n======================\n", 0, "dmaData.txt: no samples stored"),
        ]
        for name, content, status, message in cases:
            with self.subTest(name=name, message=message):
                path = os.path.join(self.dir, name)
                if os.path.exists(path):
                    os.remove(path)
                if content is not None:
                    self.write(name, content)
                p, d = plot(self.dir, name, "-o", "out.png")
                self.assertEqual(p.returncode, status, p.stderr)
                self.assertIn(f"prlio-plot: {message}", p.stderr)
                if status == 0:
                    self.assertIn(message, d["notes"])
                    self.assertTrue(os.path.getsize(os.path.join(self.dir, "out.png")) > 0)
        # The codes of the short file are drawn as far as it goes.
        p, d = plot(self.dir, "Short.dat")
        self.assertEqual(d["traces"][0]["samples"], 4)
        self.assertAlmostEqual(d["traces"][0]["v_max"], 100 * 10 / 32768)

    def test_spacing_other_than_the_library_writes_and_another_output_range(self):
        self.write("rec.txt", "0.1  Fulmar\t0 0 0\n\n0.2 Fulmar 0 0 4095  \n")
        p, d = plot(self.dir, "rec.txt")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(d["traces"][0]["samples"], 2)
        self.assertEqual((d["traces"][0]["v_min"], d["traces"][0]["v_max"]), (-10.0, 10.0))
        # An output configured for 0 to 5 V.
        p, d = plot(self.dir, "rec.txt", "--ao-range", "0:5")
        self.assertEqual((d["traces"][0]["v_min"], d["traces"][0]["v_max"]), (0.0, 5.0))

    def test_command_line_errors(self):
        self.write("rec.txt", "# heading\n0.1 Fulmar 0 0 0\n")
        cases = [
            (["rec.txt", "-o", "x.jpg"], "must end in .png or .svg"),
            (["rec.txt", "--from", "soon"], "is not a time"),
            (["rec.txt", "--from", "2s", "--to", "1s"], "must lie after --from"),
            (["rec.txt", "-c", "a"], "is not a channel list"),
            (["rec.txt", "--rate", "0"], "is not a positive number"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                p, _ = plot(self.dir, *args)
                self.assertEqual(p.returncode, 2)
                self.assertIn(message, p.stderr)


if __name__ == "__main__":
    unittest.main()
