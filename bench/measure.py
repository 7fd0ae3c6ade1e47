#!/usr/bin/env python3
"""What the simulated card costs, measured side by side in one run, printed
as one Markdown table (the table of docs/performance.md):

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
     and sixteen cards at 1 MS/s each (bench/card_bench.cpp).  And for every
     kind of input signal the engines' own processor time per sample
     (BM_Signal: the engines stepped a slice of 10 ms at a time, as the
     service thread steps them, without the wake-ups), against the dc level
     (the engine's own work with no signal to compute), from 1 to 32 cards
     and from 10 kS/s to four inputs at 1 MS/s, and the whole library's
     per sample with each signal: a second table.
  3. Callback lateness from the moment a half or trigger is due, p90 and
     p99, against a plain thread of the same process sleeping to the same
     moments (bench/lateness.cpp): input halves, analog trigger, output
     halves, on 1, 4 and 16 cards at once, with the events that never got
     their callback; then the same with the whole process on one core
     shared with a busy program spinning there.  And how far the buffer
     fill of 16 cards at 1 MS/s stands behind the clock while the program
     makes no call, read at random moments.
  4. The tools on the largest files (bench/plot.py): prlio-datfile on a
     100 MB data file against `od -td2` of it, prlio-plot on a minute of
     100 kHz recording against numpy's loadtxt of it, time and peak memory.
  5. (last) The virtual clock's speed: a 60-second polled double-buffered
     input at 1 MS/s, simulated seconds against real (bench/virtual_speed.cpp).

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
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The programs run as a user runs them: on the real clock (the test
# harness's sessions default to the virtual one).
os.environ.setdefault("PRLIO_TEST_CLOCK", "real")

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


SIGNALS = ["sine", "square", "triangle", "sawtooth", "dc", "noise", "csv", "wav", "recording",
           "wired", "unwired_output"]
SIGNAL_NAMES = {"csv": "CSV file", "wav": "WAV file", "recording": "replayed recording",
                "wired": "input wired to an output (ao_to_ai), per input sample",
                "unwired_output": "the same output playing, the input unwired"}
WHOLE = ["sine", "dc", "noise", "csv", "wav", "recording", "wired", "unwired_output"]


def signal_costs():
    """The engines' ns a sample by signal and (cards, rate, channels), the
    median of three runs; and the whole library's ns a sample by signal and
    cards."""
    out = subprocess.run([os.path.join(BENCH, "card-bench"),
                          "--benchmark_filter=BM_Signal/",
                          "--benchmark_min_time=0.2" if QUICK else "--benchmark_min_time=0.5",
                          "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true",
                          "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    engines = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        parts = b["run_name"].split("/")
        args = dict(p.split(":") for p in parts[2:])
        # An inverted rate counter: seconds a sample.
        engines[parts[1], int(args["cards"]), int(args["rate"]), int(args["channels"])] = \
            b["ns_per_sample"] * 1e9
    out = subprocess.run([os.path.join(BENCH, "card-bench"),
                          "--benchmark_filter=BM_CardsAt1MSps/(" + "|".join(WHOLE) + ")/",
                          "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    whole = {}
    for b in json.loads(out)["benchmarks"]:
        parts = b["name"].split("/")
        whole[parts[1], int(parts[2].split(":")[1])] = (b["ns_per_sample"], b["core_share_pct"])
    return engines, whole


def run_lateness(args):
    """The output of callback-lateness ARGS.  The cards' claims go in a
    runtime directory of this run's own, so that it meets no program or
    benchmark holding the same cards."""
    with tempfile.TemporaryDirectory(prefix="prlio-lateness-run-") as runtime:
        return subprocess.run([os.path.join(BENCH, "callback-lateness")] + args,
                              env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                              check=True, capture_output=True, text=True).stdout.split()


def lateness(kind, cards, seconds, shared=False):
    out = run_lateness([kind, str(cards), str(seconds)] + (["shared"] if shared else []))
    events, missing = int(out[2]), int(out[3])
    cb = [float(x) for x in out[4:7]]
    ref = [float(x) for x in out[7:10]]
    return events, missing, cb, ref


def buffer_lag(cards, seconds):
    """Readings, then p50, p90, p99 and p100 of the lag in microseconds."""
    out = run_lateness(["buffer-lag", str(cards), str(seconds)])
    return int(out[2]), [float(x) for x in out[3:7]]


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


def tool_figures():
    """The tools' rows of bench/plot.py, run with the interpreter that has
    numpy and matplotlib."""
    python = subprocess.run([os.path.join(os.path.dirname(HERE), "tools", "ensure-deps"),
                             "--plot-python"], check=True, capture_output=True,
                            text=True).stdout.strip()
    out = subprocess.run([python, os.path.join(HERE, "plot.py"), BUILD, "--rows"]
                         + (["--quick"] if QUICK else []),
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def ratio(a, b):
    return f"{a / b:.1f}x" if b > 0 else "-"


def virtual_speed(seconds):
    """Simulated seconds against real ones of a polled double buffer at
    1 MS/s on the virtual clock (bench/virtual_speed.cpp)."""
    out = subprocess.run([os.path.join(BENCH, "virtual-speed"), str(seconds)],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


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
    engines, whole = signal_costs()
    late = {}
    for shared in (False, True):
        for kind in ("ai-half", "ai-trigger", "ao-half"):
            for cards in (1, 4, 16):
                late[kind, cards, shared] = lateness(kind, cards, late_seconds(cards), shared)
    lag = buffer_lag(16, 3 if QUICK else 10)
    speed = virtual_speed(10 if QUICK else 60)

    tools = tool_figures()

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
    def engine(signal, cards=1, rate=1000000, channels=1):
        return engines.get((signal, cards, rate, channels), float("nan"))
    for signals, goal in ((["noise"], 5), (["csv", "wav"], 5), (["recording"], 5),
                          (["wired"], 10), (["sine", "square", "triangle", "sawtooth", "dc"], 3)):
        for signal in signals:
            floor = "unwired_output" if signal == "wired" else "dc"
            print(f"| engine processor time per sample, 1 / 16 cards at 1 MS/s: "
                  f"{SIGNAL_NAMES.get(signal, signal)} | {engine(signal):.1f} / "
                  f"{engine(signal, 16):.1f} ns (floor, {floor.replace('_', ' ')}: "
                  f"{engine(floor):.1f} / {engine(floor, 16):.1f} ns) | at most {goal} ns |")
    names = {"ai-half": "input halves", "ai-trigger": "analog trigger", "ao-half": "output halves"}
    for (kind, cards, shared), (events, missing, cb, ref) in late.items():
        where = ", on a core shared with a busy program" if shared else ""
        print(f"| callback lateness against a sleeping thread, p90 / p99: {names[kind]}, "
              f"{cards} card{'s' if cards > 1 else ''}{where} | {ratio(cb[1], ref[1])} / "
              f"{ratio(cb[2], ref[2])} ({cb[1]:.0f} / {cb[2]:.0f} us against {ref[1]:.0f} / "
              f"{ref[2]:.0f} us, {events} events, {missing} missing) | at most 2x, none missing |")
    readings, p = lag
    print(f"| buffer fill behind the clock with no call, 16 cards at 1 MS/s, p50 / p90 / p99 / "
          f"p100 | {p[0] / 1000:.1f} / {p[1] / 1000:.1f} / {p[2] / 1000:.1f} / {p[3] / 1000:.1f} ms "
          f"({readings} readings) | at most 10 ms |")
    print(f"| virtual clock, simulated against real time: a {speed['simulated']:.0f}-second polled "
          f"double-buffered input at 1 MS/s | {speed['ratio']:.0f}x ({speed['real']:.3f} s of real "
          f"time, {speed['overrun']} overruns) | at least 20x |")

    goals = {"prlio-datfile": (0.5, None), "prlio-plot": (1.0, 1.5)}
    for what, t, m, floor, ft, fm in tools:
        time_goal, memory_goal = goals[what.split()[0]]
        goal = f"at most {time_goal:g}x time" + (f", {memory_goal:g}x memory" if memory_goal
                                                   else ", memory flat")
        print(f"| {what}, against {floor} | {t / ft:.2f}x time, {m / fm:.2f}x memory "
              f"({t:.2f} s and {m / 2**20:.0f} MiB against {ft:.2f} s and {fm / 2**20:.0f} MiB) "
              f"| {goal} |")
    print("\nProcessor time per sample by signal: the engines' own (BM_Signal) by cards at "
          "1 MS/s each and by rate for one card, and the whole library with its wake-ups "
          "(BM_CardsAt1MSps).\n")
    print("| signal | 1 card | 4 cards | 16 cards | 32 cards | 1 card at 10 kS/s | at 100 kS/s "
          "| 4 inputs at 1 MS/s (simultaneous model) | whole library, 1 card | 16 cards |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for signal in SIGNALS:
        cells = [engine(signal, c) for c in (1, 4, 16, 32)]
        cells += [engine(signal, 1, r) for r in (10000, 100000)]
        cells.append(engine(signal, 1, 1000000, 4))
        row = " | ".join(f"{ns:.1f} ns" for ns in cells)
        for cards in (1, 16):
            if (signal, cards) in whole:
                ns, pct = whole[signal, cards]
                row += f" | {ns:.1f} ns ({pct:.1f} % of a core)"
            else:
                row += " | -"
        print(f"| {SIGNAL_NAMES.get(signal, signal)} | {row} |")


if __name__ == "__main__":
    main()
