"""A data file that the library writes for a program is made only when the
first half is stored in it: `ai-overrun-watch` told not to save leaves an
earlier Petreld.dat byte for byte as it was (and makes none where there was
none), and a run stopped before its first half stores nothing and shows a
total of 0."""

import os
import struct
import unittest

import harness
from harness import real_clock

# An earlier file of the name: any bytes at all.
EARLIER = bytes(range(256)) * 3


def earlier_datfile(stored):
    """A data file of an earlier run: a Gannet's four channels, `stored`
    samples."""
    header = struct.pack("<8sHHHHIIII", b"PRLDAT1\0", 3, 0, 4, 1, 40000, 10000, stored, 40)
    return header + struct.pack("<4H", 1, 1, 1, 1) + struct.pack(f"<{stored}h", *range(stored))


def left_as_it_was(test, s, files):
    """Beside the configuration and the call trace, the scratch directory
    holds what it held, byte for byte."""
    test.assertEqual(sorted(os.listdir(s.dir)), sorted(["sim.toml", "trace.txt", *files]))
    for name, content in files.items():
        test.assertEqual(s.read(name, "rb"), content, name)


class DeclinedSave(unittest.TestCase):
    def test_the_directory_is_left_as_it_was(self):
        # Only the low 16 bits of the answer count: 65536 is no.  The key
        # comes after two halves were dropped, or before the first one.
        cases = [("0", EARLIER, 20, "count: 8000"), ("65536", EARLIER, 20, "count: 8000"),
                 ("0", None, 20, "count: 8000"), ("0", EARLIER, 0.01, None)]
        for answer, earlier, scale, seen in cases:
            files = {"Petreld.dat": earlier} if earlier else {}
            with self.subTest(answer=answer, earlier=bool(earlier), time_scale=scale), \
                    harness.start("ai-overrun-watch", f"time_scale = {scale}\n", menu="5",
                                  files=files) as s:
                s.expect("Save data to a file (Petreld.dat): Yes(1) or No(0)? ")
                s.sendline(answer)
                s.expect(seen or "Data count : \r\n")
                s.key("x", until="input data are acquired")
                s.expect("Press ENTER to exit the program. ")
                s.sendline("")
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.calls("PRL_AI_AsyncDblBufferToFile"), [])
                left_as_it_was(self, s, files)


class NothingStored(unittest.TestCase):
    @real_clock("a key before the first half, in wall time")
    def test_a_run_stopped_before_its_first_half_stores_nothing(self):
        # A half takes 10 s (ai-overrun-watch) or 100 s (gannet-ai-dbuf-file):
        # the key comes first.  The earlier file of the name is not this
        # run's, and its count is not taken for the run's.
        for program, name in (("ai-overrun-watch", "Petreld.dat"),
                              ("gannet-ai-dbuf-file", "Gannetd.dat")):
            files = {name: earlier_datfile(5)}
            with self.subTest(program=program), \
                    harness.start(program, "time_scale = 0.01\n",
                                  menu="5" if program == "ai-overrun-watch" else None,
                                  files=files) as s:
                if program == "ai-overrun-watch":
                    s.expect("Yes(1) or No(0)? ")
                    s.sendline("1")
                s.expect("Data count : \r\n")
                s.key("x", until=f"\r\n\r\n0 input data are stored in file '{name}'.\r\n")
                s.key("\r", until_exit=True)
                self.assertEqual(s.status, 0)
                self.assertEqual(s.calls("PRL_AI_AsyncDblBufferToFile"), [])
                left_as_it_was(self, s, files)


if __name__ == "__main__":
    unittest.main()
