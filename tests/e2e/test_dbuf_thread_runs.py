"""The threaded double-buffer programs (about, post and delay trigger): the
text data file half by half, the running count, the last partial half of
the about programs and the runs that end by themselves."""

import unittest

import harness
from harness import dc

HEADING = "CH0 \n======================\n"
RULE = "-" * 52

# program: (model, card-type code, mode, data file)
PROGRAMS = {
    "fulmar-ai-about": ("Fulmar", 2, "About", "Fulmard.txt"),
    "fulmar-ai-post": ("Fulmar", 2, "Post", "Fulmard.txt"),
    "fulmar-ai-delay": ("Fulmar", 2, "Delay", "Fulmard.txt"),
    "gannet-ai-about": ("Gannet", 3, "About", "Gannetd.txt"),
    "gannet-ai-post": ("Gannet", 3, "Post", "Gannetd.txt"),
    "gannet-ai-delay": ("Gannet", 3, "Delay", "Gannetd.txt"),
}


def title(program):
    model, _, mode, _ = PROGRAMS[program]
    return f"{model} Double Buffered DMA with {mode} Trigger Mode"


def file_header(program):
    ends = "\n\n\n" if PROGRAMS[program][2] == "About" else "\n\n"
    return f" {title(program)}{ends}{HEADING}"


def trigger(first=None, enabled=True):
    """A [trigger] section: one pulse `first` seconds after the start."""
    if not enabled:
        return "[trigger]\nenabled = false\n"
    return f"[trigger]\nenabled = true\nfirst = {first!r}\nperiod = 0.0\ncount = 1\n"


def ramp(frequency):
    """A sawtooth on every input that rises from 0 V at the library's start
    to 10 V half a period later: the samples of one run rise steadily, so
    the file shows whether they are in the order acquired."""
    return (f'[[signal]]\nshape = "sawtooth"\namplitude = 10.0\n'
            f"frequency = {frequency!r}\n")


def start(program, config=None, number="0"):
    s = harness.start(program, config, number=number)
    s.expect("\r\n\r\nPress any key to stop input operation.\r\n\r\nData count : \r\n")
    return s


def stored_total(s, program):
    """Waits for the closing line (which a key press may have shown in part
    already) and returns the total it gives."""
    s.expect(f" in file '{PROGRAMS[program][3]}'.\r\n")
    return int(s.output().rsplit(" input data are stored", 1)[0].rsplit("\n", 1)[1])


def values(text, program):
    """The values of the data lines, which must hold one value a line in the
    "%4.4f  " layout."""
    assert text.startswith(file_header(program)), repr(text[:120])
    lines = text[len(file_header(program)):].split("\n")
    assert lines[-1] == "", "the file ends with a line end"
    out = []
    for line in lines[:-1]:
        assert line.endswith("  ") and line == f"{float(line):4.4f}  ", repr(line)
        out.append(float(line))
    return out


class Runs(unittest.TestCase):
    def test_post_and_delay_store_every_half_until_the_key(self):
        cases = [
            # program, signal, expected line (None: any value; the analog
            # trigger needs a signal that rises through 0 V)
            ("fulmar-ai-post", "", None),
            ("fulmar-ai-delay", dc(2.5), "2.5000  \n"),
            ("gannet-ai-post", dc(-1.0), "-1.0001  \n"),
            ("gannet-ai-delay", dc(10.0), "9.9997  \n"),
        ]
        for program, signal, line in cases:
            with self.subTest(program=program), \
                    start(program, "time_scale = 10\n" + signal) as s:
                # The total is rewritten in place after each half.
                s.expect("\r4000\r8000\r12000")
                s.key("x", until="input data are stored")
                total = stored_total(s, program)
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(total % 4000, 0)
                data = s.read(PROGRAMS[program][3], "rb").decode()
                if line is None:
                    self.assertEqual(len(values(data, program)), total)
                else:
                    self.assertEqual(data, file_header(program) + line * total)
                out = s.output()
                self.assertTrue(out.startswith(
                    f"\33[H\33[J{title(program)}\n{RULE}\nThis program inputs data from CH-0 "))
                self.assertIn("".join(f"\r{n}" for n in range(4000, total + 1, 4000)), out)
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])

    def test_configuration_calls_of_each_member(self):
        fulmar_post_level = "PRL_AIO_Config(0, 0, 256, 128, 128) = 0"
        cases = [
            ("fulmar-ai-about", ["PRL_AI_Config(0, 0, 25, 2000, 0, 0, 1) = 0",
                                 "PRL_AIO_Config(0, 0, 256, 150, 128) = 0"], 8000),
            ("fulmar-ai-post", [fulmar_post_level, "PRL_AI_Config(0, 0, 1, 0, 0, 0, 1) = 0"], 4000),
            ("fulmar-ai-delay", ["PRL_AI_Config(0, 0, 266, 1000, 0, 0, 1) = 0"], 4000),
            ("gannet-ai-about", ["PRL_AI_Config(0, 0, 26, 2000, 0, 0, 1) = 0"], 8000),
            ("gannet-ai-post", ["PRL_AI_Config(0, 0, 2, 0, 0, 0, 1) = 0"], 4000),
            ("gannet-ai-delay", ["PRL_AI_Config(0, 0, 266, 1000, 0, 0, 1) = 0"], 4000),
        ]
        for program, trigger_calls, interval in cases:
            code = PROGRAMS[program][1]
            # A card number with a prefix: 0x1 is card 1.
            with self.subTest(program=program), \
                    start(program, trigger(enabled=False), number="0x1") as s:
                s.key("x", until="input data are stored")
                self.assertEqual(s.wait_exit(), 0)
                expected = [
                    f"PRL_Register_Card({code}, 1) = 0",
                    "PRL_AI_CH_Config(0, 0, 1) = 0",
                    *trigger_calls,
                    "PRL_AI_AsyncDblBufferMode(0, 1) = 0",
                    "PRL_AI_ContBufferSetup(0, *, 4000, *) = 0",
                    "PRL_AI_ContBufferSetup(0, *, 4000, *) = 0",
                    f"PRL_AI_ContReadChannel(0, 0, 1, 4000, {interval}, {interval}, 2) = 0",
                ]
                self.assertEqual(s.trace()[:len(expected)], expected)
                self.assertEqual(s.calls()[-2:], ["PRL_AI_AsyncClear", "PRL_Release_Card"])

    def test_no_trigger_a_key_ends_the_run_with_nothing_stored(self):
        for program in ("gannet-ai-post", "fulmar-ai-delay"):
            with self.subTest(program=program), \
                    start(program, dc(1.0) + trigger(enabled=False)) as s:
                s.key("x", until="input data are stored")
                self.assertEqual(stored_total(s, program), 0)
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.read(PROGRAMS[program][3]), file_header(program))

    def test_about_run_stops_by_itself_with_the_last_partial_half(self):
        # Samples come every 8000 ticks (5000 a second); the run stops 2000
        # samples after the trigger, so a trigger 1 s after the start gives
        # one full half and 3000 samples in the second buffer, one after
        # 1.7 s two halves and 2500 samples in the first buffer again.
        cases = [(1.0, 7000), (1.7, 10500)]
        for first, samples in cases:
            with self.subTest(first=first), \
                    start("gannet-ai-about", ramp(0.05) + trigger(first)) as s:
                total = stored_total(s, "gannet-ai-about")
                s.expect(" Press any key to exit \r\n")
                s.key("x", until_exit=True)
                self.assertEqual(s.status, 0)
                self.assertAlmostEqual(total, samples, delta=1)
                data = values(s.read("Gannetd.txt"), "gannet-ai-about")
                self.assertEqual(len(data), total)
                # Every sample in the order acquired: the partial half was
                # taken from the buffer that was being filled.
                self.assertEqual(data, sorted(data))
                self.assertLess(data[0], data[-1])

    def test_fulmar_about_shows_the_clear_report_and_stops_after_the_level(self):
        # The ramp rises at 0.4 V a second through the trigger level of
        # +1.71875 V; 2000 samples later the run stops.
        with start("fulmar-ai-about", "time_scale = 4\n" + ramp(0.02)) as s:
            m = s.expect_re(r"\r\nstartPos:([0-9a-f]+)  count1:(\d+)\r\n")
            start_pos, partial = m.group(1), int(m.group(2))
            total = stored_total(s, "fulmar-ai-about")
            s.expect(" Press any key to exit \r\n")
            s.key("x", until_exit=True)
            self.assertEqual(s.status, 0)
            self.assertEqual(start_pos, "0")
            self.assertEqual((total - partial) % 4000, 0)
            self.assertLess(partial, 4000)
            data = values(s.read("Fulmard.txt"), "fulmar-ai-about")
            self.assertEqual(len(data), total)
            self.assertEqual(data, sorted(data))
            after = [v for v in data if v >= 1.71875]
            self.assertAlmostEqual(len(after), 2000, delta=8)

    def test_about_stopped_by_key_keeps_every_sample_in_order(self):
        # Without a trigger the run goes on; the key stops it part way
        # through a half, which is written from the buffer being filled.
        for stop_after in ("\r4000", "\r8000"):
            with self.subTest(stop_after=stop_after), \
                    start("gannet-ai-about", "time_scale = 4\n" + ramp(0.02)
                          + trigger(enabled=False)) as s:
                s.expect(stop_after)
                s.key("x", until="input data are stored")
                total = stored_total(s, "gannet-ai-about")
                self.assertEqual(s.wait_exit(), 0)
                self.assertNotIn("Press any key to exit", s.output())
                data = values(s.read("Gannetd.txt"), "gannet-ai-about")
                self.assertEqual(len(data), total)
                self.assertEqual(data, sorted(data))


if __name__ == "__main__":
    unittest.main()
