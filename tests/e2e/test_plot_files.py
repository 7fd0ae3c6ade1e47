"""prlio-plot on small files made for what the programs rarely write: bad
and empty input of every kind, and command-line errors."""

import os
import resource
import struct
import subprocess
import unittest

import numpy as np

from test_plot import PLOT, Picture, ScratchDir, plot


def datfile(channels, samples=0, ranges=None, stored=None):
    """The header of a library data file of `channels` channels (ranges
    +-10 V) announcing `samples` samples; the samples are left to the
    caller."""
    ranges = ranges or [1] * channels
    return (b"PRLDAT1\0" + struct.pack("<HHHHIIII", 2, 0, channels, ranges[0], 400, 100,
                                        samples if stored is None else stored, 32 + 2 * channels)
            + struct.pack(f"<{len(ranges)}H", *ranges))


def run_measured(args, cwd):
    """Runs prlio-plot; its exit status, standard error and peak memory
    (bytes)."""
    p = subprocess.Popen([PLOT, *args], cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, err, usage.ru_maxrss * 1024


class Files(ScratchDir, unittest.TestCase):
    """Small files for what the programs rarely write."""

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
            # Nothing to draw is a failure: no picture is written.
            ("empty.txt", "", 1, "nothing to draw: empty.txt is empty"),
            ("rec.txt", "# time_s model number channel code\n", 1,
             "nothing to draw: rec.txt: no output codes recorded"),
            ("dmaData.txt", " ContScanChannels with Double Buffer Transfer \n\n\n"
             "CH0   CH1   CH2   CH3 \n======================\n", 1,
             "nothing to draw: dmaData.txt: no samples stored"),
        ]
        for name, content, status, message in cases:
            with self.subTest(name=name, message=message):
                path = os.path.join(self.dir, name)
                for old in (path, os.path.join(self.dir, "out.png")):
                    if os.path.exists(old):
                        os.remove(old)
                if content is not None:
                    self.write(name, content)
                p, d = plot(self.dir, name, "-o", "out.png")
                self.assertEqual(p.returncode, status, p.stderr)
                self.assertIn(f"prlio-plot: {message}", p.stderr)
                if status == 0:
                    self.assertIn(message, d["notes"])
                    self.assertTrue(os.path.getsize(os.path.join(self.dir, "out.png")) > 0)
                else:
                    self.assertFalse(os.path.exists(os.path.join(self.dir, "out.png")))
        # The codes of the short file are drawn as far as it goes.
        p, d = plot(self.dir, "Short.dat")
        self.assertEqual(d["traces"][0]["samples"], 4)
        self.assertAlmostEqual(d["traces"][0]["v_max"], 100 * 10 / 32768)

    def test_hostile_input_gets_one_line_and_a_failure_status(self):
        rec = "# time_s model number channel code\n0.1 Fulmar 0 0 2047\n"
        four = datfile(4, 8) + struct.pack("<8h", *range(8))
        self.write("four.dat", four)
        self.write("wide.dat", datfile(65535, 0, ranges=[1]))
        self.write("long.txt", "1" * (5 << 20))
        # (arguments, files to lay, exit status, what the one line says)
        cases = [
            (["r1.txt"], {"r1.txt": rec + "1e400 Fulmar 0 0 2047\n"}, 1,
             "r1.txt:3: the time '1e400' is not a number of seconds from 0 to 4.612e+11"),
            (["r2.txt"], {"r2.txt": rec + "nan Fulmar 0 0 2047\n"}, 1,
             "r2.txt:3: the time 'nan' is not a number of seconds"),
            (["r3.txt"], {"r3.txt": rec + "0.2 Fulmar 0 9 2047\n"}, 1,
             "r3.txt:3: the channel '9' is not a number from 0 to 7"),
            (["r4.txt"], {"r4.txt": rec + "0.2 Fulmar 70000 0 2047\n"}, 1,
             "r4.txt:3: the card number '70000' is not a number from 0 to 65535"),
            (["r5.txt"], {"r5.txt": rec + "0.2 Albatross 0 0 2047\n"}, 1,
             "r5.txt:3: the model 'Albatross' is not a model of the card library"),
            (["t1.txt", "--rate", "10"], {"t1.txt": "1.0\n1e400\n"}, 1,
             "t1.txt:2: '1e400' is not a number of volts a card reads"),
            (["long.txt"], {}, 1, "long.txt: a line of more than 65536 bytes at byte 0"),
            (["wide.dat"], {}, 1,
             "wide.dat: damaged header: it declares 65535 channels, a scan holds 1 to 256"),
            (["/dev/zero"], {}, 1, "/dev/zero: not a regular file, not a data file"),
            (["."], {}, 1, ".: a directory, not a data file"),
            (["four.dat", "-c", "9"], {}, 1, "nothing to draw: no channel 9 in four.dat"),
            (["four.dat", "--from", "1s"], {}, 1,
             "nothing to draw: Fulmar 0 AI0: no samples in the time window"),
            (["four.dat", "--from", "1e400"], {}, 2, "'1e400' is beyond the card's clock"),
            (["four.dat", "--to=-1e400"], {}, 2, "'-1e400' is beyond the card's clock"),
            (["four.dat", "--width", "100000", "--height", "100000"], {}, 2,
             "the picture takes 200 to 4000 pixels across and 150 to 4000 down"),
            (["four.dat", "--rate", "1e400"], {}, 2, "'1e400' is not a rate"),
            (["four.dat", "-c", "99999999"], {}, 2, "is not a channel list"),
            (["four.dat", "--run", "99999999999"], {}, 2, "is not a run"),
        ]
        for args, files, status, message in cases:
            with self.subTest(args=args):
                for name, content in files.items():
                    self.write(name, content)
                p, _ = plot(self.dir, *args, "-o", "out.png")
                self.assertEqual(p.returncode, status, p.stderr)
                self.assertTrue(p.stderr.startswith("prlio-plot: "), p.stderr)
                self.assertIn(message, p.stderr)
                self.assertEqual(p.stderr.count("\n"), 1, p.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "out.png")))

    def test_memory_stays_bounded_on_a_large_data_file(self):
        # 200 MB of samples (100 million, sparse on disk): read a block at
        # a time and reduced as they are read, the samples never sit in
        # memory whole (they would take 800 MB as volts alone).
        with open(os.path.join(self.dir, "big.dat"), "wb") as f:
            f.write(datfile(1, 100_000_000))
            f.truncate(34 + 200_000_000)
        status, err, peak = run_measured(["big.dat", "-o", "big.png"], self.dir)
        self.assertEqual(status, 0, err)
        self.assertLess(peak, 400 << 20)

    def test_forty_thousand_scans_without_a_rate_draw_as_lines_in_lanes(self):
        # aio-dual-dbuf's dmaData.txt: four channels of hexadecimal codes,
        # here four sines of ten periods, one above the other.
        k = np.arange(40000)
        codes = [(np.sin(2 * np.pi * k / 4000 + c) * (8000 + 4000 * c)).astype(int) & 0xFFFF
                 for c in range(4)]
        body = "".join("".join(f"{int(x):x}  " for x in row) + "\n" for row in zip(*codes))
        self.write("dmaData.txt", " ContScanChannels with Double Buffer Transfer \n\n\n"
                   "CH0   CH1   CH2   CH3 \n======================\n" + body)
        p, d = plot(self.dir, "dmaData.txt")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(d["x_unit"], "scan")
        self.assertEqual(len(d["lanes"]), 4)
        pic = Picture(d, self.dir)
        for trace in d["traces"]:
            with self.subTest(trace=trace["label"]):
                self.assertEqual(trace["samples"], 40000)
                self.assertTrue(trace["reduced"])
                left, top, right, bottom = pic.lane(trace)["axes_px"]
                lane = pic.mask(trace["colour"])[int(top) + 1:int(bottom) - 1,
                                                  int(left) + 1:int(right) - 1]
                # A line across every column, not a block of colour.
                self.assertGreater(lane.any(axis=0).mean(), 0.95)
                self.assertLess(lane.mean(), 0.15)

    def test_the_same_files_draw_the_same_picture(self):
        self.write("rec.txt", "# a (pid 1) started 2026-12-18T18:40:12+00:00\n"
                   "0.1 Fulmar 0 0 0\n0.2 Fulmar 0 0 4095\n")
        for form in ("png", "svg"):
            with self.subTest(form=form):
                pictures = []
                for name in (f"a.{form}", f"b.{form}"):
                    p, _ = plot(self.dir, "rec.txt", "-o", name)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    with open(os.path.join(self.dir, name), "rb") as f:
                        pictures.append(f.read())
                self.assertEqual(pictures[0], pictures[1])

    def test_command_line_errors(self):
        self.write("rec.txt", "# heading\n0.1 Fulmar 0 0 0\n")
        cases = [
            (["rec.txt", "-o", "x.jpg"], "must end in .png or .svg"),
            (["rec.txt", "--from", "soon"], "is not a time"),
            (["rec.txt", "--from", "2s", "--to", "1s"], "must lie after --from"),
            (["rec.txt", "-c", "a"], "is not a channel list"),
            (["rec.txt", "--rate", "0"], "'0' is not a rate"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                p, _ = plot(self.dir, *args)
                self.assertEqual(p.returncode, 2)
                self.assertIn(message, p.stderr)


if __name__ == "__main__":
    unittest.main()
