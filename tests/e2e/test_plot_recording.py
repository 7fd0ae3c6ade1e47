"""prlio-plot on recordings made for what the programs rarely write: the
runs of an appended recording, a recording larger than the reader's chunk,
other spacing and another output range."""

import unittest

import numpy as np

from test_plot import Picture, ScratchDir, plot


class Recordings(ScratchDir, unittest.TestCase):
    """Recordings laid in a scratch directory."""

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
        self.assertLessEqual(abs(pic.rows_of(held, 100, 300).mean() - pic.row(10.0, held)), 1.5)
        p, _ = plot(self.dir, "rec.txt", "--run", "3")
        self.assertEqual((p.returncode, p.stderr),
                         (1, "prlio-plot: nothing to draw: rec.txt: run 3 recorded no output codes\n"))
        p, _ = plot(self.dir, "rec.txt", "--run", "4")
        self.assertEqual(p.returncode, 1)
        self.assertIn("rec.txt: there is no run 4: the recording holds 3 runs", p.stderr)

    def test_runs_written_at_once_are_told_apart_by_their_run_lines(self):
        # Two programs recording at once: each writes its run line again
        # before a stretch of its lines that follows the other's.
        one = "# ao-single-value (pid 100) started 2026-12-18T18:40:12+00:00\n"
        two = "# ao-pair-update (pid 200) started 2026-12-18T18:40:13+00:00\n"
        head = "# time_s model number channel code\n"
        self.write("rec.txt", one + head + "0.100000000 Fulmar 0 0 0\n"
                   + two + head + "0.050000000 Gannet 1 0 4095\n0.050000000 Gannet 1 1 0\n"
                   + one + "0.200000000 Fulmar 0 0 4095\n0.300000000 Fulmar 0 0 2047\n"
                   + two + "0.150000000 Gannet 1 0 0\n")
        # (options, labels, samples, xlim in ms, title)
        cases = [
            ([], ["Gannet 1 AO0", "Gannet 1 AO1"], [2, 1], [0, 100],
             "rec.txt (run 2 of 2, ao-pair-update)"),
            (["--run", "1"], ["Fulmar 0 AO0"], [3], [0, 200],
             "rec.txt (run 1 of 2, ao-single-value)"),
            (["--run", "all"], ["run 1: Fulmar 0 AO0", "run 2: Gannet 1 AO0", "run 2: Gannet 1 AO1"],
             [3, 2, 1], [0, 200], "rec.txt (all runs)"),
        ]
        for options, labels, samples, xlim, title in cases:
            with self.subTest(options=options):
                p, d = plot(self.dir, "rec.txt", *options)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual([t["label"] for t in d["traces"]], labels)
                self.assertEqual([t["samples"] for t in d["traces"]], samples)
                self.assertEqual([round(x, 6) for x in d["xlim"]], xlim)
                self.assertEqual(d["title"], title)
        p, _ = plot(self.dir, "rec.txt", "--run", "3")
        self.assertIn("there is no run 3: the recording holds 2 runs", p.stderr)

    def test_large_recording_read_in_chunks(self):
        # More than one block of the reader (4 MiB): a run whose heading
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
        rows = pic.rows_of(d["traces"][0], spike * 1e-5 - 0.01, spike * 1e-5 + 0.01)
        self.assertLessEqual(abs(rows.min() - pic.row(10.0)), 2)
        # Elsewhere the trace stays within the sine's +-5 V.
        away = pic.rows_of(d["traces"][0], 4.0, 5.0)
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

    def test_spacing_other_than_the_library_writes_and_another_output_range(self):
        self.write("rec.txt", "0.1  Fulmar\t0 0 0\n\n0.2 Fulmar 0 0 4095  \n")
        p, d = plot(self.dir, "rec.txt")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(d["traces"][0]["samples"], 2)
        self.assertEqual((d["traces"][0]["v_min"], d["traces"][0]["v_max"]), (-10.0, 10.0))
        # An output configured for 0 to 5 V.
        p, d = plot(self.dir, "rec.txt", "--ao-range", "0:5")
        self.assertEqual((d["traces"][0]["v_min"], d["traces"][0]["v_max"]), (0.0, 5.0))

if __name__ == "__main__":
    unittest.main()
