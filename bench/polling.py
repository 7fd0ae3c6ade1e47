#!/usr/bin/env python3
"""Speed of the polling programs, measured as a user runs them: in a
pseudo-terminal against the simulated card.

  1. Processor time per second of run of the programs that poll the card
     library back to back: fulmar-ai-middle waiting for a trigger that never
     comes, ai-overrun-watch in its loop, and for comparison the two text
     writers of part 2 at their own rates.
  2. The highest sample rate at which the text writers fulmar-ai-post and
     ai-ext-post-dbuf (saving) still store every half: the card's time scale
     raises the effective rate (10 kHz x time_scale).  A rising ramp on the
     input shows in the file whether any half was lost or overwritten before
     it was stored.

Usage: bench/polling.py [BUILD_DIR] [--quick]
  BUILD_DIR  the build directory whose bin/ holds the programs (default build)
  --quick    fewer and shorter runs

Not part of the test suite: it takes a minute or two and its figures depend
on the machine.
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

args = [a for a in sys.argv[1:] if not a.startswith("--")]
QUICK = "--quick" in sys.argv
os.environ["PRLIO_BUILD"] = os.path.abspath(args[0] if args else os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import BIN, Session  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
NATIVE_RATE = 10000        # samples a second of both writers at time scale 1
HALF = 4000                # samples per half


def cpu_seconds(pid):
    """User plus system time of a process, all its threads, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def cpu_share(s, seconds):
    """The share of one core the program uses over the next `seconds`."""
    pid = s.child.pid
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    c1, t1 = cpu_seconds(pid), time.monotonic()
    return (c1 - c0) / (t1 - t0)


# A user runs without the call trace, which costs a write per call.
NO_TRACE = {"PRLIO_SIM_TRACE": ""}


def built(program):
    return os.path.exists(os.path.join(BIN, program))


# ---------------------------------------------------------------------------
# The dialogues


def start_middle(config):
    s = Session("fulmar-ai-middle", config=config, env=NO_TRACE, timeout=60)
    s.expect("Please input a card number: ")
    s.sendline("0")
    return s


def start_overrun_watch(config, save):
    s = Session("ai-overrun-watch", config=config, env=NO_TRACE, timeout=60)
    s.expect("Please select a card type: ")
    s.sendline("5")
    s.expect("Please input a card number: ")
    s.sendline("0")
    s.expect("Yes(1) or No(0)? ")
    s.sendline(save)
    s.expect("Data count : ")
    return s


def start_fulmar_post(config):
    s = Session("fulmar-ai-post", config=config, env=NO_TRACE, timeout=60)
    s.expect("Please input a card number: ")
    s.sendline("0")
    s.expect("Data count : ")
    return s


def start_ext_post(config, save="1"):
    s = Session("ai-ext-post-dbuf", config=config, env=NO_TRACE, timeout=60)
    s.expect("Kestrel or (1) Lapwing ? ")
    s.sendline("0")
    s.expect("Please input a card number: ")
    s.sendline("0")
    s.expect("Yes(1) or No(0)? ")
    s.sendline(save)
    s.expect("Data count : ")
    return s


def stop(s, closing, enter_pause):
    s.key("x", until=closing, timeout=60)
    if enter_pause:
        s.expect("Press ENTER to exit the program. ")
        s.sendline("")
    s.wait_exit(timeout=60)


# ---------------------------------------------------------------------------
# 1. Processor time


def measure_cpu(seconds):
    rows = []
    if built("fulmar-ai-middle"):
        with start_middle("[trigger]\nenabled = false\n") as s:
            time.sleep(0.5)
            rows.append(("fulmar-ai-middle, waiting for its trigger", cpu_share(s, seconds)))
            s.key("q", until_exit=True, timeout=30)
    else:
        rows.append(("fulmar-ai-middle (not built)", None))
    for save, what in (("0", "dropping halves"), ("1", "storing halves")):
        with start_overrun_watch("", save) as s:
            time.sleep(0.5)
            rows.append((f"ai-overrun-watch, {what}", cpu_share(s, seconds)))
            stop(s, "input data are", enter_pause=True)
    with start_fulmar_post("") as s:
        time.sleep(0.5)
        rows.append(("fulmar-ai-post at 10 kHz", cpu_share(s, seconds)))
        stop(s, "input data are stored", enter_pause=False)
    with start_ext_post("") as s:
        time.sleep(0.5)
        rows.append(("ai-ext-post-dbuf at 10 kHz, saving", cpu_share(s, seconds)))
        stop(s, "input data.", enter_pause=True)
    return rows


# ---------------------------------------------------------------------------
# 2. Highest rate

# A sawtooth of 10 V at 0.5 Hz rises 10 V a simulated second: 0.001 V (about
# 3.3 codes) from one sample to the next at 10 kHz, and falls by 20 V once a
# simulated second.  A lost half shows as a jump of 4 V, an overwritten one
# as a jump inside the data.
RAMP = '[[signal]]\nshape = "sawtooth"\namplitude = 10.0\nfrequency = 0.5\n'


def ramp_breaks(values, low, high, fall):
    """Steps between neighbouring samples that are neither the ramp's own
    rise (low .. high) nor its fall (below `fall`)."""
    steps = [b - a for a, b in zip(values, values[1:])]
    return [(i, d) for i, d in enumerate(steps) if not (low <= d <= high or d < fall)]


def fulmar_post_run(scale, halves):
    config = f"time_scale = {scale}\n" + RAMP
    with start_fulmar_post(config) as s:
        time.sleep(max(1.0, halves * HALF / (NATIVE_RATE * scale)))
        stop(s, "input data are stored", enter_pause=False)
        text = s.read("Fulmard.txt")
    lines = text.split("\n")[4:-1]     # title, blank, heading, rule
    values = [float(l) for l in lines]
    return len(values), ramp_breaks(values, -0.0002, 0.0022, -15.0)


def ext_post_run(scale, halves):
    config = f"time_scale = {scale}\n" + RAMP
    with start_ext_post(config) as s:
        time.sleep(max(1.0, halves * HALF / (NATIVE_RATE * scale)))
        stop(s, "input data.", enter_pause=True)
        text = s.read("DmaData.dat")
    codes = []
    for line in text.split("\n")[1:-1]:
        c = int(line[2:6], 16)
        codes.append(c - 65536 if c >= 32768 else c)
    return len(codes), ramp_breaks(codes, -1, 7, -50000)


def highest_rate(name, run, scales, halves):
    print(f"\n{name}: every half stored in the order acquired?")
    best = None
    for scale in scales:
        samples, breaks = run(scale, halves)
        ok = not breaks and samples >= HALF * 2
        rate = NATIVE_RATE * scale
        print(f"  {rate / 1000:8.0f} kHz (time_scale {scale:>5}): {samples // HALF:5d} halves, "
              f"{'all stored' if ok else f'{len(breaks)} breaks in the ramp'}")
        if ok:
            best = rate
        else:
            break
    return best


def main():
    print(f"programs from {BIN}")
    seconds = 2 if QUICK else 5
    print(f"\nProcessor time per second of run ({seconds} s each):")
    for what, share in measure_cpu(seconds):
        print(f"  {what:45s} " + ("-" if share is None else f"{share * 100:5.1f} % of a core"))

    scales = [10, 100, 1000] if QUICK else [10, 20, 50, 100, 200, 500, 1000, 2000, 5000]
    halves = 20 if QUICK else 50
    results = []
    for name, run in (("fulmar-ai-post", fulmar_post_run), ("ai-ext-post-dbuf", ext_post_run)):
        best = highest_rate(name, run, scales, halves)
        results.append((name, best))
    print("\nHighest rate with every half stored (own rate 10 kHz):")
    for name, best in results:
        print(f"  {name:20s} " + ("none of those tried" if best is None
                                   else f"{best / 1000:.0f} kHz ({best // NATIVE_RATE}x its own rate)"))


if __name__ == "__main__":
    main()
