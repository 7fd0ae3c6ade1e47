#!/usr/bin/env python3
"""Speed and memory of the two tools on the largest files the programs
write, each against the floor a user would reach for instead:

  - prlio-datfile printing a 100 MB library data file (four channels,
    50 million samples) as its table, against `od -td2` of the same file;
  - prlio-plot drawing a minute of 100 kHz output recording (six million
    lines, 176 MB), against numpy's `loadtxt` reading its numeric columns
    (the whole process, Python and numpy started, as prlio-plot's is);

and prlio-plot's pictures of one and four channels, as PNG and SVG, with
their sizes.  Each time is the median of three runs; the memory is the
peak resident size of the process.

Usage: bench/plot.py [BUILD_DIR] [--quick] [--rows]
  BUILD_DIR  the build directory whose bin/ holds the tools (default build)
  --quick    20 MB and ten seconds of recording instead
  --rows     only the two figures against their floors, as JSON

Run it with the interpreter prlio-plot uses (tools/ensure-deps --plot-python);
bench/measure.py (make bench) prints the two rows against their floors.
Not part of the test suite: writing the files takes a while and its figures
depend on the machine.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RATE = 100000


def write_recording(path, seconds, channels):
    """A sine per channel at 100 kHz updates, as the library writes it: the
    codes of one update share a time and come in channel order."""
    updates = seconds * RATE // channels
    with open(path, "w") as f:
        f.write("# bench (pid 1) started 2026-01-01T00:00:00+00:00\n"
                "# time_s model number channel code\n")
        step = 200000
        for first in range(0, updates, step):
            u = np.arange(first, min(first + step, updates))
            t = 0.1 + u * (channels / RATE)
            rows = []
            for c in range(channels):
                codes = (2048 + 2047 * np.sin(2 * np.pi * (u / 800 + c / 4))).astype(int)
                rows.append([f"{a:.9f} Lapwing 0 {c} {k}\n" for a, k in zip(t.tolist(), codes.tolist())])
            f.write("".join(line for group in zip(*rows) for line in group))


def write_datfile(path, megabytes, channels=4):
    """A library data file of `megabytes` of samples: sines on the ranges
    +-10 V, +-5 V, 0-10 V and +-10 V, 125 000 scans a second."""
    samples = megabytes * 1000000 // 2 // channels * channels
    ranges = [1, 2, 5, 1][:channels]
    with open(path, "wb") as f:
        f.write(b"PRLDAT1\0" + struct.pack("<HHHHIIII", 2, 0, channels, ranges[0], 320, 80,
                                           samples, 32 + 2 * channels)
                + struct.pack(f"<{channels}H", *ranges))
        step = 1 << 22
        for first in range(0, samples, step):
            k = np.arange(first, min(first + step, samples))
            f.write((np.sin(k / 300.0) * 20000).astype("<i2").tobytes())


def run(command, env=None):
    """Seconds and peak resident bytes of one run, its output discarded.
    The peak is the process's own high-water mark (VmHWM), read until it
    ends: the resource usage that wait4 reports would also count the
    memory of this process, from which it was forked."""
    start = time.monotonic()
    p = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    peak = 0
    while p.poll() is None:
        try:
            with open(f"/proc/{p.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]) * 1024)
        except OSError:
            pass
        time.sleep(0.005)
    took = time.monotonic() - start
    if p.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: exit status {p.returncode}")
    return took, peak


def median_run(command, env=None, times=3):
    runs = sorted(run(command, env) for _ in range(times))
    return runs[len(runs) // 2][0], max(m for _, m in runs)


def numpy_env():
    """The environment less OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE (set on
    some processors for older OpenBLAS builds; they slow a current numpy),
    for both sides of the comparison alike."""
    env = dict(os.environ)
    env.pop("OPENBLAS_CORETYPE", None)
    env.pop("OPENBLAS_L2_SIZE", None)
    return env


def tool_figures(build, quick=False, work=None):
    """(what, tool seconds, tool bytes, floor, floor seconds, floor bytes)
    for prlio-datfile and prlio-plot."""
    own = work is None
    work = work or tempfile.mkdtemp(prefix="prlio-tools-bench-")
    bin_dir = os.path.join(build, "bin")
    rows = []
    try:
        megabytes = 20 if quick else 100
        dat = os.path.join(work, "big.dat")
        write_datfile(dat, megabytes)
        datfile = median_run([os.path.join(bin_dir, "prlio-datfile"), dat])
        od = median_run(["od", "-td2", dat])
        rows.append((f"prlio-datfile on a {megabytes} MB data file", *datfile,
                     "od -td2 of the same file", *od))
        os.remove(dat)

        seconds = 10 if quick else 60
        rec = os.path.join(work, "rec.txt")
        write_recording(rec, seconds, 1)
        env = numpy_env()
        plot = median_run([sys.executable, os.path.join(bin_dir, "prlio-plot"), rec, "-o",
                           os.path.join(work, "rec.png")], env)
        loadtxt = median_run([sys.executable, "-c",
                              "import sys, numpy; numpy.loadtxt(sys.argv[1], usecols=(0, 2, 3, 4))",
                              rec], env)
        rows.append((f"prlio-plot on {seconds} s of 100 kHz recording "
                     f"({os.path.getsize(rec) / 1e6:.0f} MB)", *plot,
                     "numpy's loadtxt of its numeric columns", *loadtxt))
    finally:
        if own:
            shutil.rmtree(work, ignore_errors=True)
    return rows


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = os.path.abspath(args[0] if args else os.path.join(ROOT, "build"))
    quick = "--quick" in sys.argv
    if "--rows" in sys.argv:
        # For bench/measure.py: the two rows against their floors, as JSON.
        json.dump(tool_figures(build, quick), sys.stdout)
        return
    plot = os.path.join(build, "bin", "prlio-plot")
    work = tempfile.mkdtemp(prefix="prlio-plot-bench-")
    try:
        for what, t, m, floor, ft, fm in tool_figures(build, quick, work):
            print(f"{what}: {t:.2f} s, {m / 2**20:.0f} MiB; {floor}: {ft:.2f} s, "
                  f"{fm / 2**20:.0f} MiB ({t / ft:.2f}x time, {m / fm:.2f}x memory)")
        seconds = 10 if quick else 60
        print(f"{seconds} s of 100 kHz recording")
        for channels in (1, 4):
            rec = os.path.join(work, f"rec{channels}.txt")
            write_recording(rec, seconds, channels)
            size = os.path.getsize(rec)
            for picture in ("out.png", "out.svg"):
                took, peak = run([plot, rec, "-o", os.path.join(work, picture)])
                print(f"  {channels} channel{'s' if channels > 1 else ' '}  {size / 1e6:6.0f} MB"
                      f"  -> {picture}  {took:5.1f} s, {peak / 2**20:4.0f} MiB"
                      f"  ({os.path.getsize(os.path.join(work, picture)) / 1e3:.0f} kB)")
            os.remove(rec)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
