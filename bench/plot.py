#!/usr/bin/env python3
"""Speed of prlio-plot on the largest files the programs write: a minute of
100 kHz output recording (six million lines, 170 MB), one channel and four
channels, as a PNG and as an SVG; and the picture's size, which the
reduction to the picture's width keeps small.

Usage: bench/plot.py [BUILD_DIR] [--quick]
  BUILD_DIR  the build directory whose bin/ holds prlio-plot (default build)
  --quick    ten seconds of recording instead of a minute

Run it with the interpreter prlio-plot uses (tools/ensure-deps --plot-python).
Not part of the test suite: writing the files takes a while and its figures
depend on the machine.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
args = [a for a in sys.argv[1:] if not a.startswith("--")]
BUILD = os.path.abspath(args[0] if args else os.path.join(ROOT, "build"))
PLOT = os.path.join(BUILD, "bin", "prlio-plot")
SECONDS = 10 if "--quick" in sys.argv else 60
RATE = 100000


def write_recording(path, channels):
    """A sine per channel at 100 kHz updates, as the library writes it: the
    codes of one update share a time and come in channel order."""
    updates = SECONDS * RATE // channels
    with open(path, "w") as f:
        f.write("# time_s model number channel code\n")
        step = 200000
        for first in range(0, updates, step):
            u = np.arange(first, min(first + step, updates))
            t = 0.1 + u * (channels / RATE)
            rows = []
            for c in range(channels):
                codes = (2048 + 2047 * np.sin(2 * np.pi * (u / 800 + c / 4))).astype(int)
                rows.append([f"{a:.9f} Lapwing 0 {c} {k}\n" for a, k in zip(t.tolist(), codes.tolist())])
            f.write("".join(line for group in zip(*rows) for line in group))


def main():
    work = tempfile.mkdtemp(prefix="prlio-plot-bench-")
    try:
        print(f"{SECONDS} s of 100 kHz recording")
        for channels in (1, 4):
            rec = os.path.join(work, f"rec{channels}.txt")
            write_recording(rec, channels)
            size = os.path.getsize(rec)
            for picture in ("out.png", "out.svg"):
                start = time.monotonic()
                subprocess.run([PLOT, rec, "-o", os.path.join(work, picture)], check=True,
                               capture_output=True)
                took = time.monotonic() - start
                print(f"  {channels} channel{'s' if channels > 1 else ' '}  {size / 1e6:6.0f} MB"
                      f"  -> {picture}  {took:5.1f} s"
                      f"  ({os.path.getsize(os.path.join(work, picture)) / 1e3:.0f} kB)")
            os.remove(rec)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
