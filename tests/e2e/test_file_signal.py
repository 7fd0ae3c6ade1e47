"""Inputs fed from files: a WAV file and CSV files of known content, and the
output recording of one program replayed into the inputs of another, each
acquired by fulmar-ai-block-file and checked against the file at the card's
rate; a file that cannot be used stops registration with one line."""

import bisect
from collections import Counter
import io
import math
import struct
import unittest
import wave

from harness import start, toml_value
from test_block_file import read_dat

SCAN = 8e-6   # fulmar-ai-block-file: a scan of channels 0 to 3 every 320 ticks
VOLT = 3276.8  # codes a volt on the +-10 V range


def wav_bytes(rate, frames):
    """A 16-bit WAV file of (left, right) integer frames."""
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<hh", l, r) for l, r in frames))
    return out.getvalue()


def sampled(values, rate):
    """The file as the card should see it, looped: linear interpolation."""
    n = len(values)

    def f(x):
        pos = (x * rate) % n
        i = int(pos)
        return values[i] + (values[(i + 1) % n] - values[i]) * (pos - i)
    return f, n / rate


def held(times, values):
    """A recording as the card should see it, looped: each level held."""
    period = 2 * times[-1] - times[-2]

    def f(x):
        return values[bisect.bisect_right(times, x % period) - 1]
    return f, period


def fit(acquired, f, period):
    """The largest difference between the acquired values and the file at
    the card's rate, from the file time of the first sample that matches
    best (the moment the run began is not known): a coarse search over one
    period on every third sample, then a fine one on all of them."""
    def misfit(t0, every):
        return sum((f(t0 + k * SCAN) - acquired[k]) ** 2 for k in range(0, len(acquired), every))
    coarse = period / 1000
    best = min(range(1000), key=lambda i: misfit(i * coarse, 3)) * coarse
    fine = coarse / 50
    best = min((best + fine * i for i in range(-100, 101)), key=lambda t0: misfit(t0, 1))
    return max(abs(f(best + k * SCAN) - v) for k, v in enumerate(acquired))


def acquire(config, files):
    """The four channels of one fulmar-ai-block-file run, in volts."""
    with start("fulmar-ai-block-file", config, files=files) as s:
        m = s.expect_re(r"The input data is already stored in file 'Fulmard.dat'\.|has no WAV reader")
        if m.group(0) == "has no WAV reader":
            raise unittest.SkipTest("this build of the library reads no WAV files")
        s.key("x", until_exit=True)
        _, codes = read_dat(s.read("Fulmard.dat", "rb"))
    return [[c / VOLT for c in codes[ch::4]] for ch in range(4)], codes


def signal(channel, **keys):
    text = "".join(f"{k} = {toml_value(v)}\n" for k, v in keys.items())
    return f'[[signal]]\nchannel = {channel}\nshape = "file"\n{text}'


class Files(unittest.TestCase):
    def test_wav_and_csv_at_the_cards_rate(self):
        # Channel 0: a 441 Hz sine in the right channel of a 44.1 kHz WAV,
        # 400 frames (four periods).  Channel 1: square steps of 60 samples
        # at 50 kHz, looping.  Channel 2: a ramp that ends at 2.5 V, read
        # from beyond its end without looping.  Channel 3: 12.5 V, clamped.
        sine = [round(26000 * math.sin(2 * math.pi * k / 100)) for k in range(400)]
        steps = [v for v in (-3.0, -1.0, 1.0, 3.0) for _ in range(60)]
        ramp = [k / 120 for k in range(301)]
        files = {
            "in.wav": wav_bytes(44100, [(-v, v) for v in sine]),
            "steps.csv": "# square steps\nvolts\n" + "".join(f"{v}\n" for v in steps),
            "ramp.csv": "time,volts\n" + "".join(f"{k / 1000},{v:.6f}\n" for k, v in enumerate(ramp)),
            "high.csv": "12.5\n",
        }
        config = (signal(0, path="in.wav", column=1, scale=5.0)
                  + signal(1, path="steps.csv", rate=50000)
                  + signal(2, path="ramp.csv", column=1, rate=1000, loop=False, start=1.0)
                  + signal(3, path="high.csv", rate=10))
        chans, codes = acquire(config, files)

        f, period = sampled([5 * v / 32768 for v in sine], 44100)
        err = fit(chans[0], f, period)
        self.assertLess(err, 0.01)  # against the file's samples, interpolated
        self.assertGreater(max(chans[0]), 3.9)

        f, period = sampled(steps, 50000)
        err = fit(chans[1], f, period)
        self.assertLess(err, 0.03)
        # Every step is held for its 1.2 ms, the first ones again after the
        # last: the file loops.
        held_levels = Counter(round(v, 3) for v in chans[1])
        self.assertEqual({v for v, n in held_levels.items() if n >= 100}, {-3, -1, 1, 3})

        self.assertEqual(set(codes[2::4]), {8192})  # 2.5 V held after the end
        self.assertEqual(set(codes[3::4]), {32767})

    def test_recording_of_one_program_feeds_another(self):
        with start("ao-block-dma", menu="1", env={"PRLIO_SIM_RECORD": "rec.txt"}) as s:
            self.assertEqual(s.wait_exit(), 0)
            recorded = s.read("rec.txt")
        rows = [l.split() for l in recorded.splitlines() if not l.startswith("#")]
        times = [float(r[0]) - float(rows[0][0]) for r in rows]
        levels = [-10 + int(r[4]) * 20 / 4095 for r in rows]

        chans, _ = acquire(signal(0, path="rec.txt"), {"rec.txt": recorded})
        f, period = held(times, levels)
        err = fit(chans[0], f, period)
        # Each acquired value is a played level; at a step the best start
        # found may lie a hair off, by at most one step of the sine.
        self.assertLess(err, 0.07)
        self.assertGreater(max(chans[0]) - min(chans[0]), 15)


class Problems(unittest.TestCase):
    def test_a_file_that_cannot_be_used_stops_registration(self):
        with start("fulmar-ai-block-file", signal(0, path="gone.wav")) as s:
            self.assertEqual(s.wait_exit(), 255)
            # The line of the signal's path: the fourth of the text, or the
            # fifth where the session put the clock's line before it.
            line = 4 if s.clock == "real" else 5
            self.assertIn(f"prlio: {s.path('sim.toml')}:{line}:8: [[signal]] cannot read "
                          f"'{s.path('gone.wav')}': No such file or directory\n", s.output())
            self.assertTrue(s.output().endswith("Register_Card error=-16"))


if __name__ == "__main__":
    unittest.main()
