"""prlio-plot on small files made for what the programs rarely write: bad
and empty input of every kind, and command-line errors."""

import os
import unittest

from test_plot import ScratchDir, plot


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
