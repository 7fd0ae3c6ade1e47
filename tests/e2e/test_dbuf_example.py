"""The worked example docs/examples/dbuf_callback.c, built as C from prlio.h
alone, run against the simulated card: the halves its callback takes, the
order of its calls, and what the overrun call gives after the clear."""

import os
import subprocess
import tempfile
import unittest

from harness import BUILD, clean_env, dc

EXAMPLE = os.path.join(BUILD, "tests", "dbuf_callback")


class DbufExample(unittest.TestCase):
    def test_halves_taken_in_the_callback(self):
        with tempfile.TemporaryDirectory(prefix="prlio-dbuf-example-") as d:
            config, trace = os.path.join(d, "sim.toml"), os.path.join(d, "trace.txt")
            with open(config, "w") as f:
                f.write(dc(2.5, channel=0))
            env = clean_env(d, PRLIO_SIM_CONFIG=config, PRLIO_SIM_TRACE=trace)
            r = subprocess.run([EXAMPLE], env=env, cwd=d, capture_output=True, text=True,
                               timeout=60)
            with open(trace) as f:
                calls = [l.split("(", 1)[0] for l in f if not l.startswith("# ")]
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        lines = r.stdout.splitlines()
        halves = [l for l in lines if l.startswith("half ")]
        self.assertGreaterEqual(len(halves), 6)
        for k, line in enumerate(halves):
            # In turn from the first buffer, each whole, each the card's data.
            self.assertEqual(line, f"half {k + 1}: buffer {k % 2}, 2000 samples, "
                                   "first 2.5000 V, mean 2.5000 V")
        self.assertRegex(lines[len(halves)],
                         r"^overrun: 0; cleared with \d+ samples in the half being filled$")
        # What prlio.h says of the overrun call once the run is cleared.
        self.assertEqual(lines[len(halves) + 1:], ["overrun query after the clear: -12"])

        # The callback reports a half before it takes it, and hands each back.
        taken = [i for i, c in enumerate(calls) if c == "PRL_AI_GetActiveBuffer"]
        self.assertEqual(len(taken), len(halves))
        for i in taken:
            self.assertEqual(calls[i - 1:i + 2], ["PRL_AI_AsyncDblBufferHalfReady",
                                                  "PRL_AI_GetActiveBuffer",
                                                  "PRL_AI_AsyncDblBufferHandled"])
        self.assertEqual(calls[-5:], ["PRL_AI_AsyncClear", "PRL_AI_AsyncDblBufferOverrun",
                                      "PRL_AI_EventCallBackEx", "PRL_AI_ContBufferReset",
                                      "PRL_Release_Card"])
        # Between the start and the clear only the callback's calls, and the
        # overrun query of main.
        during = calls[calls.index("PRL_AI_ContReadChannel") + 1:-5]
        self.assertEqual(set(during) - {"PRL_AI_AsyncDblBufferHalfReady", "PRL_AI_GetActiveBuffer",
                                        "PRL_AI_AsyncDblBufferHandled"},
                         {"PRL_AI_AsyncDblBufferOverrun"})
        self.assertEqual(during.count("PRL_AI_AsyncDblBufferOverrun"), 1)
