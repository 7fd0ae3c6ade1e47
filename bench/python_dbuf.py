#!/usr/bin/env python3
"""What a double-buffered acquisition at 1 MS/s costs from Python, against the
same program in C: processor time (user and system) of each, over the same
real time, with the halves each took.

    python_dbuf.py BUILD_DIR [SECONDS]

Run by make bench after measure.py; a report, not a test.  The Python side is
the C side's twin (bench/dbuf_rate.c): the callback asks for the half, takes
the active buffer as a numpy view, takes its mean and hands the half back."""

import os
import resource
import subprocess
import sys
import tempfile
import textwrap

PYTHON_SIDE = textwrap.dedent("""
    import sys, time
    import numpy as np
    import prlio

    HALF = 50000
    taken = 0
    card = prlio.Card("Fulmar", 0)
    card.ai_ch_config(0, prlio.AI_RANGE_BIP_10V)
    card.ai_config(0, 0, 0, 0, 0, 1)
    card.ai_async_dbl_buffer_mode(1)
    halves = [np.zeros(HALF, np.int16), np.zeros(HALF, np.int16)]
    for h in halves:
        card.ai_cont_buffer_setup(h)

    def on_half(event, arg):
        global taken
        try:
            ready, stopped = card.ai_async_dbl_buffer_half_ready()
            if not ready:
                return
            samples, count = card.ai_get_active_buffer()
            samples[:count].mean()
            card.ai_async_dbl_buffer_handled()
            taken += 1
        except prlio.Error:
            pass  # a half delivered as the run is cleared, as the C side ignores it

    card.ai_event_call_back_ex(prlio.EVT_INSTALL, prlio.AI_EVT_DBHALF, on_half)
    card.ai_cont_read_channel(0, 0, HALF, 40, 40, prlio.ASYNCH_OP)
    time.sleep(float(sys.argv[1]))
    overrun = card.ai_async_dbl_buffer_overrun(prlio.DB_OVERRUN_QUERY)
    card.ai_async_clear()
    card.close()
    print(taken, overrun)
""")


def measure(command, env):
    """Runs `command`; its output's two numbers and its processor seconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(command, env=env, capture_output=True, text=True, check=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    taken, overrun = (int(v) for v in out.split())
    return taken, overrun, cpu


def main():
    build = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    with tempfile.TemporaryDirectory(prefix="prlio-pybench-") as d:
        env = dict(os.environ, XDG_RUNTIME_DIR=d, PYTHONPATH=os.path.join(build, "python"))
        env.pop("PRLIO_SIM_CONFIG", None)
        c = measure([os.path.join(build, "bench", "dbuf-rate"), str(seconds)], env)
        py = measure(["/usr/bin/python3", "-c", PYTHON_SIDE, str(seconds)], env)
    print("\nDouble buffer at 1 MS/s, halves of 50 000 taken in a callback, %g s of real time:" % seconds)
    print("| program | halves taken | overrun | processor time | share of a core |")
    print("|---|---|---|---|---|")
    for name, (taken, overrun, cpu) in (("C (bench/dbuf_rate.c)", c), ("Python (prlio module)", py)):
        print("| %s | %d | %d | %.2f s | %.1f %% |" % (name, taken, overrun, cpu, 100 * cpu / seconds))
    print("Python against C: %.2f x the processor time" % (py[2] / c[2] if c[2] else float("nan")))


if __name__ == "__main__":
    main()
