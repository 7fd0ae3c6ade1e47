"""prlio-plot: pictures of files written by real program runs, checked in
what it says it drew (--describe) and in the picture itself (the pixels of
each trace's colour where its peaks and levels must be)."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

import matplotlib.image
import numpy as np

from harness import BIN, Session, dc

PLOT = os.path.join(BIN, "prlio-plot")
RECORD = {"PRLIO_SIM_RECORD": "rec.txt"}


def plot(cwd, *args):
    """Runs prlio-plot with --describe; returns the process and, when it
    succeeded, what it drew."""
    p = subprocess.run([PLOT, *args, "--describe"], cwd=cwd, capture_output=True, text=True,
                       timeout=120)
    summary = json.loads(p.stdout) if p.returncode == 0 else None
    return p, summary


class Picture:
    """A PNG read back, with the geometry prlio-plot reported for it: each
    trace in its lane, with the lane's axes and volts."""

    def __init__(self, summary, cwd):
        self.summary = summary
        self.pixels = matplotlib.image.imread(os.path.join(cwd, summary["output"]))[:, :, :3]

    def lane(self, trace=None):
        return self.summary["lanes"][trace["lane"] if trace else 0]

    def row(self, volts, trace=None):
        lane = self.lane(trace)
        lo, hi = lane["ylim"]
        _, top, _, bottom = lane["axes_px"]
        return top + (hi - volts) / (hi - lo) * (bottom - top)

    def column(self, x):
        lo, hi = self.summary["xlim"]
        left, _, right, _ = self.summary["lanes"][0]["axes_px"]
        return left + (x - lo) / (hi - lo) * (right - left)

    def mask(self, colour):
        rgb = np.array([int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5)])
        return np.all(np.abs(self.pixels - rgb) < 0.1, axis=2)

    def rows_of(self, trace, x0=None, x1=None):
        """The rows that hold the trace's colour inside its lane, between
        the columns of x0 and x1 (axis units)."""
        left, top, right, bottom = self.lane(trace)["axes_px"]
        c0 = int(self.column(x0)) if x0 is not None else int(left) + 1
        c1 = int(self.column(x1)) + 1 if x1 is not None else int(right) - 1
        m = self.mask(trace["colour"])[int(top) + 1:int(bottom) - 1, c0:c1]
        return np.flatnonzero(m.any(axis=1)) + int(top) + 1

    def colours_drawn(self):
        return [t["colour"] for t in self.summary["traces"] if self.rows_of(t).size]


class ScratchDir:
    """A scratch directory for files made by a test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="prlio-plot-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, content):
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(os.path.join(self.dir, name), mode) as f:
            f.write(content)


def data_lines(path):
    with open(path) as f:
        return [l.split() for l in f if l.strip() and not l.startswith("#")]


class OutputRecording(unittest.TestCase):
    def test_sine_played_by_a_program(self):
        with Session("fulmar-ao-wave", config="time_scale = 4\n", env=RECORD) as s:
            s.expect("Please input a card number: ")
            s.sendline("0")
            self.assertEqual(s.wait_exit(), 0)
            rows = data_lines(s.path("rec.txt"))
            times = np.array([float(r[0]) for r in rows])
            codes = np.array([int(r[4]) for r in rows])
            p, d = plot(s.dir, "rec.txt")
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(d["output"], "rec.png")
            [trace] = d["traces"]
            self.assertEqual(trace["label"], "Fulmar 0 AO0")
            self.assertEqual(trace["samples"], len(rows))
            self.assertTrue(trace["reduced"])
            span = times[-1] - times[0]
            self.assertEqual(d["x_unit"], "ms")
            self.assertAlmostEqual(d["xlim"][0], 0)
            self.assertAlmostEqual(d["xlim"][1], span * 1e3, places=6)
            top, bottom = -10 + 20 * codes.max() / 4095, -10 + 20 * codes.min() / 4095
            self.assertAlmostEqual(trace["v_max"], top)
            self.assertAlmostEqual(trace["v_min"], bottom)
            self.assertLess(d["ylim"][0], bottom)
            self.assertGreater(d["ylim"][1], top)

            # Every crest and trough of the first pass is in the picture, at
            # its time and level; none is drawn beyond them.
            pic = Picture(d, s.dir)
            first = codes[:8000]
            t_ms = (times[:8000] - times[0]) * 1e3
            crest, trough = t_ms[first.argmax()], t_ms[first.argmin()]
            for at, volts in ((crest, top), (trough, bottom)):
                rows_there = pic.rows_of(trace, at - 0.5, at + 0.5)
                self.assertTrue(rows_there.size, f"no trace near {at} ms")
                self.assertLessEqual(abs(min(rows_there, key=lambda r: abs(r - pic.row(volts)))
                                         - pic.row(volts)), 2)
            drawn = pic.rows_of(trace)
            self.assertGreaterEqual(drawn.min(), pic.row(top) - 3)
            self.assertLessEqual(drawn.max(), pic.row(bottom) + 3)

            # A time window, drawn as SVG.
            p, d = plot(s.dir, "rec.txt", "--from", "20ms", "--to", "0.06", "-o", "w.svg")
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(d["xlim"], [20.0, 60.0])
            # Times count from the first code in the nanoseconds written.
            ns = np.array([int(r[0].replace(".", "")) for r in rows])
            t0 = (ns - ns[0]) * 1e-9
            self.assertEqual(d["traces"][0]["in_window"],
                             int(np.count_nonzero((t0 >= 0.02) & (t0 <= 0.06))))
            self.assertIn("<svg", s.read("w.svg"))


FOUR_LEVELS = (dc(4.0, channel=0) + dc(-2.5, channel=1) + dc(1.25, channel=2)
               + '[[signal]]\nchannel = 3\nshape = "sine"\namplitude = 6.0\nfrequency = 500.0\n')


class InputFiles(unittest.TestCase):
    def test_library_data_file_of_four_channels(self):
        with Session("fulmar-ai-block-file", config=FOUR_LEVELS) as s:
            s.expect("Please input a card number: ")
            s.sendline("0")
            s.expect("\r\nPress any key to exit the program. ")
            s.key("x", until_exit=True)
            p, d = plot(s.dir, "Fulmard.dat", "-o", "in.png")
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual([t["label"] for t in d["traces"]],
                             [f"Fulmar 0 AI{c}" for c in range(4)])
            self.assertEqual({t["samples"] for t in d["traces"]}, {1000})
            # 1000 scans of 320 ticks of 40 MHz.
            self.assertEqual(d["x_unit"], "ms")
            self.assertAlmostEqual(d["xlim"][1], 999 * 320 / 40e6 * 1e3)
            pic = Picture(d, s.dir)
            self.assertEqual(len(set(pic.colours_drawn())), 4)
            for trace, level in zip(d["traces"][:3], (4.0, -2.5, 1.25)):
                self.assertAlmostEqual(trace["v_min"], level, delta=0.001)
                self.assertAlmostEqual(trace["v_max"], level, delta=0.001)
                rows = pic.rows_of(trace, 1.0, 7.0)
                self.assertTrue(rows.size)
                self.assertLessEqual(abs(np.median(rows) - pic.row(level, trace)), 1.5)
            sine = d["traces"][3]
            self.assertAlmostEqual(sine["v_max"], 6.0, delta=0.01)
            self.assertAlmostEqual(sine["v_min"], -6.0, delta=0.01)
            # Its first crest, where the file has it, is drawn at its height.
            codes = np.frombuffer(s.read("Fulmard.dat", "rb")[40:], dtype="<i2")[3::4]
            crest = codes[:250].argmax() * 320 / 40e6 * 1e3
            rows = pic.rows_of(sine, crest - 0.02, crest + 0.02)
            self.assertLessEqual(abs(rows.min() - pic.row(6.0, sine)), 2)

            # One lane a channel, top to bottom, each with its legend
            # right of its data; each channel keeps its colour whatever
            # else is drawn.
            lanes = d["lanes"]
            self.assertEqual([t["lane"] for t in d["traces"]], [0, 1, 2, 3])
            for upper, lower in zip(lanes, lanes[1:]):
                self.assertLess(upper["axes_px"][3], lower["axes_px"][1])
            for lane in lanes:
                self.assertGreaterEqual(lane["legend_px"][0], lane["axes_px"][2])
                self.assertLessEqual(lane["legend_px"][2], d["size"][0])
            colours = [t["colour"] for t in d["traces"]]
            p, d = plot(s.dir, "Fulmard.dat", "-c", "1,3")
            self.assertEqual([t["label"] for t in d["traces"]], ["Fulmar 0 AI1", "Fulmar 0 AI3"])
            self.assertEqual([t["colour"] for t in d["traces"]], [colours[1], colours[3]])
            # --overlay: today's one screen, the legend still outside it.
            p, d = plot(s.dir, "Fulmard.dat", "--overlay")
            self.assertEqual(len(d["lanes"]), 1)
            self.assertEqual({t["lane"] for t in d["traces"]}, {0})
            self.assertEqual([t["colour"] for t in d["traces"]], colours)
            self.assertGreaterEqual(d["legend_px"][0], d["axes_px"][2])
            self.assertEqual(len(set(Picture(d, s.dir).colours_drawn())), 4)

    def test_text_data_files_of_the_programs(self):
        def ssi(s):
            s.expect("Please input a card number: ")
            s.sendline("0")
            s.expect("\r\nPress ENTER to exit the program. ")
            s.key("\r", until_exit=True)

        def ext_post(s):
            s.expect("Card Type: (0) Kestrel or (1) Lapwing ? ")
            s.sendline("0")
            s.expect("Please input a card number: ")
            s.sendline("0")
            s.expect("Save data to a file (DmaData.dat): Yes(1) or No(0)? ")
            s.sendline("1")
            s.expect("8000\r")
            s.key("x", until="input data.")
            s.expect("\r\nPress ENTER to exit the program. ")
            s.key("\r", until_exit=True)

        def two_cards(s):
            for prompt, answer in (("Please select a card type: ", "5"),
                                   ("Please select 2nd card type: ", "0")):
                s.expect(prompt)
                s.sendline(answer)
                s.expect("Please input a card number: ")
                s.sendline("0")
            for _ in range(2):
                s.expect("Press any key to save the acquisition data\r\n\r\n")
            s.key("k", until="\r\nPress any key to exit the program. ")
            s.key("k", until_exit=True)

        levels = dc(2.5, channel=0) + dc(-1.0, channel=1) + dc(0.5, channel=2) + dc(3.0, channel=3)
        # (program, dialogue, file, levels of its channels)
        cases = [
            ("fulmar-ai-ssi", ssi, "Fulmard.txt", [2.5]),
            ("ai-ext-post-dbuf", ext_post, "DmaData.dat", [2.5]),
            ("ai-two-card-block", two_cards, "dmaData.txt", [2.5, -1.0, 0.5, 3.0]),
        ]
        for program, dialogue, name, expected in cases:
            with self.subTest(program=program), \
                    Session(program, config="time_scale = 10\n" + levels) as s:
                dialogue(s)
                lines = [l for l in s.read(name).splitlines() if l.strip()]
                values = sum(len(l.split()) for l in lines if l[:1] in "-0123456789"
                             and not l.startswith("="))
                p, d = plot(s.dir, name, "--rate", "1000")
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(len(d["traces"]), len(expected))
                self.assertEqual(sum(t["samples"] for t in d["traces"]), values)
                # Over a thousand scans at 1000 scans/s.
                self.assertEqual(d["x_unit"], "s")
                for trace, level in zip(d["traces"], expected):
                    self.assertEqual(trace["label"], f"{name} CH{d['traces'].index(trace)}")
                    self.assertAlmostEqual(trace["v_min"], level, delta=0.01)
                    self.assertAlmostEqual(trace["v_max"], level, delta=0.01)
                pic = Picture(d, s.dir)
                self.assertEqual(len(pic.colours_drawn()), len(expected))
                # Without a rate the x axis counts scans, and says so.
                p, d = plot(s.dir, name)
                self.assertEqual(d["x_unit"], "scan")
                self.assertIn("holds no sample rate", " ".join(d["notes"]))


class InputWithOutput(unittest.TestCase):
    def test_what_output_0_played_beside_what_input_0_acquired(self):
        config = "time_scale = 5\n[wiring]\nao_to_ai = true\n"
        with Session("aio-dual-dbuf", config=config, env=RECORD) as s:
            s.expect("Please select a card type: ")
            s.sendline("5")
            s.expect("Please input a card number: ")
            s.sendline("0")
            s.expect("overrun:0, count: 96000\r\n")
            s.key("q", until="\r\n\r\nPress any key to clear.\r\n")
            s.key("q", until_exit=True)
            stored = int(s.output().split(" input data are stored")[0].rsplit("\n", 1)[1])
            p, d = plot(s.dir, "rec.txt", "dmaData.txt", "--rate", "10000", "-c", "0")
            self.assertEqual(p.returncode, 0, p.stderr)
            out, inp = d["traces"]
            self.assertEqual(out["label"], "Fulmar 0 AO0 (rec.txt)")
            self.assertEqual(inp["label"], "dmaData.txt CH0")
            self.assertEqual(inp["samples"], stored // 4)
            self.assertEqual(d["x_unit"], "s")
            for trace in (out, inp):
                self.assertGreater(trace["v_max"], 9.9)
                self.assertLess(trace["v_min"], -9.9)
            # The input follows the output closely enough for one trace to
            # hide the other on one screen: in lanes of their own, on one
            # time axis, each shows from crest to trough.
            pic = Picture(d, s.dir)
            self.assertEqual([t["lane"] for t in d["traces"]], [0, 1])
            for trace in (out, inp):
                rows = pic.rows_of(trace)
                self.assertLessEqual(abs(rows.min() - pic.row(trace["v_max"], trace)), 2)
                self.assertLessEqual(abs(rows.max() - pic.row(trace["v_min"], trace)), 2)
            # A file without times cannot share the time axis.
            p, _ = plot(s.dir, "rec.txt", "dmaData.txt")
            self.assertEqual(p.returncode, 1)
            self.assertIn("dmaData.txt holds no sample rate: give --rate HZ", p.stderr)


if __name__ == "__main__":
    unittest.main()
