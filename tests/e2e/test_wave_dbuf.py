"""The double-buffered waveform programs: the blocks the card played (sine,
sine, triangle, triangle, sine, sine, ...), the running count, the exit
pauses and the failure paths."""

import math
import unittest

import harness
from harness import calls_after, fault, real_clock

RECORD = {"PRLIO_SIM_RECORD": "rec.txt"}


def sine(n, pi):
    return [2048] + [2048 + int(2047 * math.sin(k * 0.001953125 * pi)) for k in range(1, n)]


TRIANGLE = [2048 + i if i < 2048 else 6143 - i for i in range(4096)]


def played_codes(s):
    """The codes in the order the card played them (the channels of one
    update in list order)."""
    codes = []
    for line in s.read("rec.txt").splitlines():
        if not line.startswith("#"):
            codes.append(int(line.split()[4]))
    return codes


def blocks(codes, pi):
    """Names the whole blocks of 4096 codes: S (sine), T (triangle) or ?; a
    last, partial block is named by the table it begins."""
    tables = {"S": sine(4096, pi), "T": TRIANGLE}
    names = ""
    for i in range(0, len(codes), 4096):
        block = codes[i:i + 4096]
        names += next((n for n, t in tables.items() if t[:len(block)] == block), "?")
    return names


# Per program: how it starts, its progress line, its pause, pi, exit codes.
PROGRAMS = {
    "ao-dbuf-multi": dict(menu=True, progress="count: {}\r", pi=3.14159,
                          scale=1, eol="\n"),
    "fulmar-ao-dbuf": dict(menu=False, progress="{}\r", pi=math.pi, scale=2, eol=""),
    "gannet-ao-dbuf": dict(menu=False, progress="{}\r", pi=math.pi, scale=2, eol=""),
}


def start(program, config=""):
    p = PROGRAMS[program]
    return harness.start(program, f"time_scale = {p['scale']}\n" + config,
                         menu="5" if p["menu"] else None, env=RECORD)


def stop(s, program):
    """Presses a key to end the refill loop, then passes the exit pause;
    returns the exit status."""
    if PROGRAMS[program]["menu"]:
        s.key("q", until="\r\nPress ENTER to exit the program. ")
        s.sendline("")
        return s.wait_exit()
    s.key("q", until="\r\nPress any key to exit the program. ")
    s.key("q", until_exit=True)
    return s.status


class Refill(unittest.TestCase):
    @real_clock("which block a key stops at is a matter of wall time")
    def test_blocks_alternate_in_pairs_as_they_are_refilled(self):
        for program, p in PROGRAMS.items():
            with self.subTest(program=program), start(program) as s:
                s.expect("\r\n\r\nPress any key to stop input operation.\r\n\r\nData count : \r\n")
                s.expect(p["progress"].format(24576))
                self.assertEqual(stop(s, program), 0)
                out = s.output()
                counts = "".join(p["progress"].format(4096 * k) for k in range(1, 7))
                self.assertIn(counts, out)
                # Six halves reported and refilled; the seventh was playing.
                self.assertTrue(blocks(played_codes(s), p["pi"]).startswith("SSTTSST"),
                                blocks(played_codes(s), p["pi"]))
                self.assertEqual(s.calls()[-2:], ["PRL_AO_AsyncClear", "PRL_Release_Card"])
                self.assertEqual(s.calls("PRL_AO_AsyncClear"), ["PRL_AO_AsyncClear(0, *, 0) = 0"])

    def test_starts_of_each_program(self):
        cases = [
            ("ao-dbuf-multi", "This program demonstrates Double Buffered DA\n",
             "PRL_AO_CH_Config(0, 65535, 1, 0, 10) = 0",
             "PRL_AO_ContWriteMultiChannels(0, 2, *, 1, 2048, 2, 4000, 1, 2) = 0"),
            ("fulmar-ao-dbuf", "\x1b[H\x1b[JPlease input a card number: ",
             "PRL_AO_CH_Config(0, 0, 1, 0, 10) = 0",
             "PRL_AO_ContWriteChannel(0, 0, 1, 4096, 0, 4000, 4000, 2) = 0"),
            ("gannet-ao-dbuf",
             "\x1b[H\x1b[JThis program outputs data from DA0OUT of Gannet by double-buffer mode."
             "\n\nPlease input a card number: ",
             "PRL_AO_CH_Config(0, 0, 1, 0, 10) = 0",
             "PRL_AO_ContWriteChannel(0, 0, 1, 4096, 0, 4000, 4000, 2) = 0"),
        ]
        for program, banner, config, start_call in cases:
            with self.subTest(program=program), start(program) as s:
                s.expect(PROGRAMS[program]["progress"].format(4096))
                self.assertEqual(stop(s, program), 0)
                self.assertIn(banner, s.output())
                self.assertEqual(s.calls("PRL_AO_CH_Config"), [config])
                self.assertEqual(s.calls()[s.calls().index("PRL_AO_CH_Config") + 1:][:5], [
                    "PRL_AO_Config", "PRL_AO_AsyncDblBufferMode", "PRL_AO_ContBufferSetup",
                    "PRL_AO_ContBufferSetup", start_call.split("(")[0]])
                self.assertIn(start_call, s.trace())


class Failures(unittest.TestCase):
    def test_failed_steps(self):
        # (program, faulty call, skip, message, calls after it, exit status)
        multi, fulmar, gannet = "ao-dbuf-multi", "fulmar-ao-dbuf", "gannet-ao-dbuf"
        release = ["PRL_Release_Card"]
        reset = ["PRL_AO_ContBufferReset", "PRL_Release_Card"]
        clear = ["PRL_AO_AsyncClear", "PRL_Release_Card"]
        cases = [
            (multi, "PRL_Register_Card", 0, "Register_Card error=-3\n", [], 1),
            (multi, "PRL_AO_CH_Config", 0, "PRL_AO_CH_Config error=-3\n", release, 255),
            (multi, "PRL_AO_Config", 0, "PRL_AO_Config error=-3\n", release, 255),
            (multi, "PRL_AO_AsyncDblBufferMode", 0, "PRL_AO_DblBufferMode error=-3\n",
             release, 255),
            (multi, "PRL_AO_ContBufferSetup", 0,
             "PRL_AO_ContBufferSetup error=-3 for the 1st buffer\n", release, 255),
            (multi, "PRL_AO_ContBufferSetup", 1,
             "PRL_AO_ContBufferSetup error=-3 for the 2nd buffer\n", reset, 255),
            (multi, "PRL_AO_ContWriteMultiChannels", 0,
             "PRL_AO_ContWriteMultiChannels error=-3\n", reset, 255),
            (fulmar, "PRL_Register_Card", 0, "Register_Card error=-3\n", [], 247),
            (fulmar, "PRL_AO_CH_Config", 0, "PRL_AO_CH_Config error=-3", release, 255),
            (fulmar, "PRL_AO_Config", 0, "PRL_AO_Config error=-3", release, 254),
            (fulmar, "PRL_AO_AsyncDblBufferMode", 0, "PRL_AO_DblBufferMode error=-3",
             release, 253),
            (fulmar, "PRL_AO_ContBufferSetup", 0,
             "PRL_AO_ContBufferSetup error=-3 for the 1st buffer", release, 252),
            (fulmar, "PRL_AO_ContBufferSetup", 1,
             "PRL_AO_ContBufferSetup error=-3 for the 2nd buffer", release, 252),
            (fulmar, "PRL_AO_ContWriteChannel", 0, "PRL_AO_ContWriteChannel error=-3",
             release, 251),
            (gannet, "PRL_Register_Card", 0, "Register_Card error=-3\n", [], 247),
            (gannet, "PRL_AO_ContWriteChannel", 0, "PRL_AO_ContWriteChannel error=-3",
             release, 251),
            # A half-ready query that fails ends the refill loop at once,
            # on the first poll or later: the output is cleared.
            (fulmar, "PRL_AO_AsyncDblBufferHalfReady", 0,
             "PRL_AO_AsyncDblBufferHalfReady error=-3", clear, 251),
            (gannet, "PRL_AO_AsyncDblBufferHalfReady", 5,
             "PRL_AO_AsyncDblBufferHalfReady error=-3", clear, 251),
            (multi, "PRL_AO_AsyncDblBufferHalfReady", 0,
             "PRL_AO_AsyncDblBufferHalfReady error=-3\n", clear, 255),
        ]
        for program, call, skip, message, after, status in cases:
            with self.subTest(program=program, call=call, skip=skip), \
                    start(program, fault(call, -3, skip=skip)) as s:
                self.assertEqual(s.wait_exit(), status)
                self.assertTrue(s.output().endswith(message), s.output()[-80:])
                self.assertEqual(calls_after(s, call, skip), after)


if __name__ == "__main__":
    unittest.main()
