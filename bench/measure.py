#!/usr/bin/env python3
"""What the simulated card costs, measured side by side in one run, printed
as one Markdown table (the table of the README's Performance section):

  1. Processor share of programs while they wait, each run as a user runs
     it (in a pseudo-terminal, without the call trace): fulmar-ai-middle
     waiting for a trigger that never comes, fulmar-ai-post storing halves
     at 10 kHz from its worker thread, ai-ext-post-dbuf storing halves of an
     externally triggered double buffer; and for reference bare loops that
     sleep 2 ms and 10 ms at a time.  With the wake-ups a second of all
     threads.  The two storing programs also format 10 000 lines a second
     of their data files, work of their own that a real card leaves them
     as well: its share (the programs' formats timed in card-bench) is
     shown, and the share of the wait without it; ai-ext-post-dbuf is also
     measured not storing.
  2. Library processor time per simulated sample, wake-ups included: one
     and sixteen cards at 1 MS/s each (bench/card_bench.cpp).
  3. Callback lateness from the moment a half or trigger is due, p90 and
     p99, against a plain thread of the same process sleeping to the same
     moments (bench/lateness.cpp): input halves, analog trigger, output
     halves, on 1, 4 and 16 cards at once.

Usage: bench/measure.py [BUILD_DIR] [--quick]
  BUILD_DIR  the build directory (default build), with the programs and the
             benchmarks built (make bench builds both and runs this)
  --quick    shorter runs

Not part of the test suite: it takes two minutes or so, and its figures
depend on the machine and on what else runs on it.
"""

import json
import os
import platform
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import polling  # noqa: E402  (sets up the harness for BUILD_DIR)
from polling import (NO_TRACE, built, cpu_seconds, start_ext_post,  # noqa: E402
                     start_fulmar_post, start_middle, stop)

BUILD = os.environ["PRLIO_BUILD"]
QUICK = polling.QUICK
BENCH = os.path.join(BUILD, "bench")


def threads(pid):
    """Processor seconds and context switches so far of each thread of a
    process (from the scheduler's own nanosecond counts)."""
    found = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                cpu = int(f.read().split()[0]) / 1e9
            switches = 0
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            found[tid] = (cpu, switches)
        except OSError:
            pass
    return found


def share_and_wakeups(pid, seconds):
    """Share of a core and wake-ups a second of a process over `seconds`:
    of the threads that live through the whole time (the waits measured
    here have no threads that come and go), else from the process's total
    in clock ticks."""
    c0, w0, t0 = cpu_seconds(pid), threads(pid), time.monotonic()
    time.sleep(seconds)
    c1, w1, t1 = cpu_seconds(pid), threads(pid), time.monotonic()
    both = [tid for tid in w1 if tid in w0]
    if both and len(both) == len(w0) == len(w1):
        cpu = sum(w1[t][0] - w0[t][0] for t in both)
    else:
        cpu = c1 - c0
    woken = sum(w1[t][1] - w0[t][1] for t in both)
    return cpu / (t1 - t0), woken / (t1 - t0)


def waiting_programs(seconds):
    """Rows of (what, share, wake-ups a second, line format or None)."""
    rows = []
    settle = 1.0

    def measure(what, s, lines=None):
        time.sleep(settle)
        rows.append((what, *share_and_wakeups(s.child.pid, seconds), lines))

    if built("fulmar-ai-middle"):
        with start_middle("[trigger]\nenabled = false\n") as s:
            measure("fulmar-ai-middle, middle-trigger capture waiting for a trigger", s)
            s.key("q", until_exit=True, timeout=30)
    if built("fulmar-ai-post"):
        with start_fulmar_post("") as s:
            measure("fulmar-ai-post, worker thread storing halves at 10 kHz", s, "Volts")
            stop(s, "input data are stored", enter_pause=False)
    if built("ai-ext-post-dbuf"):
        with start_ext_post("") as s:
            measure("ai-ext-post-dbuf, external-trigger double buffer storing", s, "HexAndVolts")
            stop(s, "input data.", enter_pause=True)
        with start_ext_post("", save="0") as s:
            measure("ai-ext-post-dbuf, the same not storing", s)
            stop(s, "input data.", enter_pause=True)
    references = []
    for ms in (2, 10):
        ref = subprocess.Popen([os.path.join(BENCH, "callback-lateness"), "sleep-loop", str(ms)])
        try:
            time.sleep(settle)
            share, woken = share_and_wakeups(ref.pid, seconds)
        finally:
            ref.kill()
            ref.wait()
        references.append((f"a bare loop sleeping {ms} ms at a time", share, woken))
    return rows, references


LINES_PER_SECOND = 10000   # the storing programs' rate


def line_costs():
    """ns the storing programs spend formatting one line, by format."""
    out = subprocess.run([os.path.join(BENCH, "card-bench"),
                          "--benchmark_filter=BM_ProgramLine_",
                          "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true",
                          "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    return {b["run_name"].split("BM_ProgramLine_")[1]: b["cpu_time"]
            for b in json.loads(out)["benchmarks"] if b.get("aggregate_name") == "median"}


def per_sample():
    """ns a sample and share of a core, by number of cards, at 1 MS/s each."""
    out = subprocess.run([os.path.join(BENCH, "card-bench"),
                          "--benchmark_filter=BM_CardsAt1MSps/sine",
                          "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        cards = int(b["name"].split("cards:")[1].split("/")[0])
        results[cards] = (b["ns_per_sample"], b["core_share_pct"])
    return results


def lateness(kind, cards, seconds):
    out = subprocess.run([os.path.join(BENCH, "callback-lateness"), kind, str(cards),
                          str(seconds)],
                         check=True, capture_output=True, text=True).stdout.split()
    events = int(out[2])
    cb = [float(x) for x in out[3:6]]
    ref = [float(x) for x in out[6:9]]
    return events, cb, ref


def machine():
    model = "unknown processor"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    return f"{model}, {os.cpu_count()} processors (nproc), {platform.machine()}, load average {load} at the start"


def ratio(a, b):
    return f"{a / b:.1f}x" if b > 0 else "-"


def main():
    seconds = 3 if QUICK else 8
    # At least 2000 events for each p99 (a card has 100 a second), so that
    # the p99 is not the luck of a few wake-ups.
    def late_seconds(cards):
        return 2 if QUICK else max(5, 20 // cards)
    header = machine()
    print(f"Measuring on {header} ...", file=sys.stderr)

    waits, references = waiting_programs(seconds)
    lines = line_costs()
    samples = per_sample()
    late = {}
    for kind in ("ai-half", "ai-trigger", "ao-half"):
        for cards in (1, 4, 16):
            late[kind, cards] = lateness(kind, cards, late_seconds(cards))

    print(f"Measured on: {header}.\n")
    print("| figure | measured | goal |")
    print("|---|---|---|")
    for what, share, woken, form in waits:
        text = f"{share * 100:.2f} % of a core, {woken:.0f} wake-ups a second"
        if form in lines:
            own = lines[form] * 1e-9 * LINES_PER_SECOND
            text += (f"; of which {own * 100:.2f} % formatting its {LINES_PER_SECOND} lines a second, "
                     f"so {(share - own) * 100:.2f} % waiting")
        print(f"| processor share in its wait: {what} | {text} | under 1 % |")
    for what, share, woken in references:
        print(f"| for reference: {what} | {share * 100:.2f} % of a core, {woken:.0f} wake-ups a second | - |")
    for cards in sorted(samples):
        ns, pct = samples[cards]
        print(f"| library processor time per sample, wake-ups included: {cards} "
              f"card{'s' if cards > 1 else ''} at 1 MS/s each | {ns:.1f} ns "
              f"({pct:.1f} % of a core) | at most 10 ns |")
    names = {"ai-half": "input halves", "ai-trigger": "analog trigger", "ao-half": "output halves"}
    for (kind, cards), (events, cb, ref) in late.items():
        print(f"| callback lateness against a sleeping thread, p90 / p99: {names[kind]}, "
              f"{cards} card{'s' if cards > 1 else ''} | {ratio(cb[1], ref[1])} / {ratio(cb[2], ref[2])} "
              f"({cb[1]:.0f} / {cb[2]:.0f} us against {ref[1]:.0f} / {ref[2]:.0f} us, "
              f"{events} events) | at most 2x |")


if __name__ == "__main__":
    main()
