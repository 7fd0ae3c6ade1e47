"""The finite block programs whose data file the library writes: the banner,
the block in the .dat file, the closing pause, failures."""

import os
import struct
import subprocess
import unittest

from harness import BIN, check_failures, dc, fault, start

PROGRAMS = {
    # program: model, base name, card-type code, sample interval
    "fulmar-ai-block-file": ("Fulmar", "Fulmard", 2, 80),
    "gannet-ai-block-file": ("Gannet", "Gannetd", 3, 160),
}

# A different level on each of the four channels, and its code.
LEVELS = [(1.0, 3277), (-2.5, -8192), (4.0, 13107), (0.5, 1638)]
SIGNALS = "".join(dc(v, channel=ch) for ch, (v, _) in enumerate(LEVELS))


def read_dat(data):
    """The header fields (type, number, channels, range, scan and sample
    intervals, samples stored) and the codes of a library data file."""
    assert data[:8] == b"PRLDAT1\0", data[:8]
    fields = struct.unpack_from("<HHHHIIII", data, 8)
    first = fields[7]  # offset of the first sample
    codes = struct.unpack_from(f"<{(len(data) - first) // 2}h", data, first)
    return fields[:7], list(codes)


class Block(unittest.TestCase):
    def test_block_stored_by_the_library(self):
        for program, (model, base, code, interval) in PROGRAMS.items():
            with self.subTest(program=program), start(program, SIGNALS) as s:
                s.expect(f"\r\n\r\nThe input data is already stored in file '{base}.dat'.\r\n")
                # The card is released before the message.
                self.assertEqual(s.calls()[-1], "PRL_Release_Card")
                s.expect("\r\nPress any key to exit the program. ")
                s.key("x", until_exit=True)
                self.assertEqual(s.status, 0)
                self.assertTrue(s.output().startswith(
                    f"\33[H\33[JThis program inputs 4000 data from CH-0 to CH-3 of {model} "
                    f"in 125000 Hz, and\nstore data to file '{base}.dat'.\n"
                    "Please press any key to start the operation.\nPlease input a card number: "))
                self.assertTrue(s.output().endswith("exit the program. \n"))
                self.assertEqual(s.trace(), [
                    f"PRL_Register_Card({code}, 0) = 0",
                    "PRL_AI_CH_Config(0, 0, 1) = 0",
                    "PRL_AI_CH_Config(0, 1, 1) = 0",
                    "PRL_AI_CH_Config(0, 2, 1) = 0",
                    "PRL_AI_CH_Config(0, 3, 1) = 0",
                    "PRL_AI_Config(0, 0, 0, 0, 0, 0, 1) = 0",
                    "PRL_AI_ContBufferSetup(0, *, 4000, *) = 0",
                    f'PRL_AI_ContScanChannelsToFile(0, 3, 0, "{base}", 1000, '
                    f"{4 * interval}, {interval}, 1) = 0",
                    "PRL_Release_Card(0) = 0",
                ])
                header, codes = read_dat(s.read(base + ".dat", "rb"))
                self.assertEqual(header, (code, 0, 4, 1, 4 * interval, interval, 4000))
                self.assertEqual(codes, [c for _, c in LEVELS] * 1000)
                # The project's reader shows the same block as volts.
                shown = subprocess.run([os.path.join(BIN, "prlio-datfile"),
                                        s.path(base + ".dat")],
                                       capture_output=True, text=True, timeout=20)
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertIn(f"{model} card 0, channels 0-3, 1000 scans (4000 samples)",
                              shown.stdout)
                rows = [l.split()[2:] for l in shown.stdout.splitlines()
                        if l.split() and l.split()[0].isdigit()]
                self.assertEqual(rows, [["1.0001", "-2.5000", "3.9999", "0.4999"]] * 1000)

    def test_configuration_statuses_are_not_looked_at(self):
        for call in ("PRL_AI_CH_Config", "PRL_AI_Config"):
            with self.subTest(call=call), \
                    start("fulmar-ai-block-file", fault(call, -6)) as s:
                s.expect("The input data is already stored in file 'Fulmard.dat'.")
                s.key("x", until_exit=True)
                self.assertEqual(s.status, 0)


class Failures(unittest.TestCase):
    def test_library_failures(self):
        cases = [
            ("PRL_Register_Card", "Register_Card error=-4", 255, 0),
            ("PRL_AI_ContBufferSetup", "AI_ContBufferSetup error=-4", 254, 1),
            ("PRL_AI_ContScanChannelsToFile", "AI_ContScanChannels error=-4", 253, 1),
        ]
        check_failures(self, cases, lambda call: start("gannet-ai-block-file", fault(call, -4)),
                       also=lambda s: self.assertNotIn("already stored", s.output()))

    def test_data_file_the_library_cannot_write(self):
        # A directory of the file's name, and a file on a full disk.
        for target, reason in ((".", "Is a directory"), ("/dev/full", "No space left on device")):
            with self.subTest(target=target), \
                    start("fulmar-ai-block-file", links={"Fulmard.dat": target}) as s:
                s.expect(f"Fulmard.dat: {reason}\r\nAI_ContScanChannels error=-17")
                self.assertEqual(s.wait_exit(), 253)
                self.assertNotIn("already stored", s.output())
                self.assertEqual(len(s.calls("PRL_Release_Card")), 1)


if __name__ == "__main__":
    unittest.main()
