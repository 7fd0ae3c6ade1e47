"""The virtual clock gives the same run every time: each program runs twice
with the same configuration and answers, and the two runs' call traces
(apart from the run line), recordings, data files and printed values are
compared byte for byte.  Where a person's key ends the run, which half the
key stops at is a matter of wall time: there the runs are compared up to a
moment both reached before the key."""

import unittest

import harness
from harness import Session
import test_counter as counter
import test_dbuf_thread_runs as dbuf
import test_group_fifo as group

# Every input sees noise: a sample taken at another moment, or a value
# drawn in another order, shows.
NOISE = 'seed = 11\n[[signal]]\nshape = "noise"\namplitude = 8.0\n'
RECORD = {"PRLIO_SIM_RECORD": "rec.txt"}


def run_lines(s):
    """The call trace with the library's notes, less the run line (the
    first, which names the process and the wall-clock time)."""
    with open(s.trace_path) as f:
        lines = f.read().splitlines()
    assert lines and lines[0].startswith("# "), lines[:1]
    return lines[1:]


def recording(s):
    """The recorded output codes, less the header lines."""
    return [l for l in s.read("rec.txt").splitlines() if not l.startswith("#")]


def played_before(rows, seconds):
    """The recorded rows of the moments before `seconds`."""
    return [r for r in rows if float(r.split()[0]) < seconds]


class SameEveryRun(unittest.TestCase):
    def twice(self, run):
        first, second = run(), run()
        for name in first:
            with self.subTest(part=name):
                self.assertTrue(first[name], f"{name}: nothing to compare")
                self.assertEqual(first[name], second[name], name)

    def test_finite_acquisition_to_a_data_file(self):
        def run():
            with harness.start("fulmar-ai-block-file", NOISE) as s:
                s.expect("\r\nPress any key to exit the program. ")
                s.key("x", until_exit=True)
                self.assertEqual(s.status, 0)
                return {"trace": run_lines(s), "data file": s.read("Fulmard.dat", "rb"),
                        "screen": s.output()}
        self.twice(run)

    def test_double_buffer_stored_by_polling(self):
        # The about trigger ends the run by itself, some halves after the
        # trigger 0.3 s on.
        def run():
            with dbuf.start("gannet-ai-about", NOISE + dbuf.trigger(0.3)) as s:
                total = dbuf.stored_total(s, "gannet-ai-about")
                s.expect(" Press any key to exit \r\n")
                s.key("x", until_exit=True)
                self.assertEqual(s.status, 0)
                self.assertGreater(total, 0)
                return {"trace": run_lines(s), "data file": s.read("Gannetd.txt"),
                        "screen": s.output()}
        self.twice(run)

    def test_callback_driven_double_buffer(self):
        # The refill callbacks run while the program waits for a key, moved
        # on by the library; the key comes after six refills, in wall time.
        # Six refills of 2048 codes a channel at 10 000 codes a second: the
        # first 1.2 s of play are the same in both runs, and so are the calls
        # and the lines printed up to the sixth refill.
        def run():
            with group.start("kestrel-group-dbuf", config="", record=True) as s:
                s.expect(group.crlf("\n\nPress any key to stop input operation.\n\nData count : \n"))
                for count in range(4096, 6 * 4096 + 1, 4096):
                    s.expect(f"db: evt_1|cardtype_7|cardid_0_count_{count}\r\n")
                s.key("x", until=group.crlf("\nPress ENTER to exit the program.\n"))
                s.sendline("")
                self.assertEqual(s.wait_exit(), 0)
                lines = run_lines(s)
                # The calls up to the clear that the key brings, with their
                # moments and what they wrote; the clear's own moment and
                # count follow the key.
                cleared = next(i for i, l in enumerate(lines)
                               if l.startswith("PRL_AO_Group_WFM_AsyncClear("))
                return {"played": played_before(recording(s), 1.2),
                        "calls before the key": lines[:cleared],
                        "screen": s.output().split("count_24576", 1)[0]}
        self.twice(run)

    def test_retriggered_output(self):
        # Three passes of 16384 codes, each started by a pulse of the
        # trigger schedule; the program ends by itself.
        config = "[trigger]\nfirst = 0.05\nperiod = 0.1\n"
        def run():
            with harness.start("ao-retrig-digital", config, menu="5", env=RECORD) as s:
                self.assertEqual(s.wait_exit(), 0)
                return {"trace": run_lines(s), "recording": recording(s), "screen": s.output()}
        self.twice(run)

    def test_counter_measurements(self):
        # The eight steps, each left by a key: the live count of the first
        # step and the polls while a step waits for its key follow the key;
        # the measurements, the pulses and every other call do not.
        def run():
            with Session("fulmar-counter-modes", config=counter.counter()) as s:
                counter.walk(s, 40000, 20000)
                self.assertEqual(s.status, 0)
                polls = ("PRL_GCTR_Read(", "PRL_GCTR_Status(")
                return {"calls": [l for l in run_lines(s) if not l.startswith(polls)],
                        "values": [l for l in s.output().splitlines() if "value =" in l]}
        self.twice(run)


if __name__ == "__main__":
    unittest.main()
