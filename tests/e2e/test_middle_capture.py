"""The middle-trigger capture programs: the text data file (from the oldest
valid sample on, wrapping through the buffer), the wait for the trigger,
failures."""

import unittest

from harness import Session, check_failed_query, check_failure, dc, fault, start

PROGRAMS = {
    "fulmar-ai-middle": ("Fulmar", "Fulmard.txt", 2),
    "gannet-ai-middle": ("Gannet", "Gannetd.txt", 3),
}
HEADING = "CH0 \n======================\n"
RULE = "-" * 52


def title(program):
    model = PROGRAMS[program][0]
    return f"{model} Single Buffered DMA with Middle Trigger Mode"


def file_header(program):
    return f" {title(program)}\n\n\n{HEADING}"


def trigger(first=None, enabled=True):
    """A [trigger] section: one pulse `first` seconds after the start."""
    if not enabled:
        return "[trigger]\nenabled = false\n"
    return f"[trigger]\nenabled = true\nfirst = {first!r}\nperiod = 0.0\ncount = 1\n"


def finish(s, program):
    """Waits for the closing lines and ends the program with a key."""
    name = PROGRAMS[program][1]
    s.expect(f"\r\n\r\nThe input data is already stored in file '{name}'.\r\n")
    s.expect("\r\nPress ENTER to exit the program. ")
    s.key("x", until_exit=True)


def volts(text, program):
    """The values of the data lines of a file, which must hold one value a
    line in the "%4.4f  " layout."""
    body = text[len(file_header(program)):]
    lines = body.split("\n")
    assert lines[-1] == "", "the file ends with a line end"
    values = []
    for line in lines[:-1]:
        assert line.endswith("  ") and len(line.split()) == 1, repr(line)
        values.append(float(line))
    return values


class Capture(unittest.TestCase):
    def test_dc_level_fills_the_whole_buffer(self):
        # The trigger comes long after the buffer has gone round, so all 4096
        # samples are valid.
        for program, (model, name, code) in PROGRAMS.items():
            with self.subTest(program=program), \
                    start(program, dc(2.5) + trigger(0.1)) as s:
                finish(s, program)
                self.assertEqual(s.status, 0)
                self.assertEqual(s.read(name, "rb"),
                                 (file_header(program) + "2.5000  \n" * 4096).encode())
                self.assertTrue(s.output().startswith(
                    f"\33[H\33[J{title(program)}\n{RULE}\nPlease input a card number: "))
                self.assertEqual(s.trace()[:7], [
                    f"PRL_Register_Card({code}, 0) = 0",
                    "PRL_AIO_Config(0, 0, 256, 128, 128) = 0",
                    "PRL_AI_CH_Config(0, 0, 1) = 0",
                    "PRL_AI_Config(0, 0, 26, 1024, 0, 0, 1) = 0",
                    "PRL_AI_ContBufferSetup(0, *, 4096, *) = 0",
                    "PRL_AI_ContReadChannel(0, 0, 0, 4096, 400, 400, 2) = 0",
                    "PRL_AI_AsyncCheck(0, *, *) = 0",
                ])
                self.assertEqual(s.calls()[-2:], ["PRL_AI_AsyncClear", "PRL_Release_Card"])
                self.assertEqual(len(s.calls("PRL_Release_Card")), 1)

    def test_samples_follow_from_the_oldest_on(self):
        # A slow rising ramp: read from the oldest valid sample on, the data
        # rise steadily (apart from the ramp's own fall from +9 V to -9 V);
        # read in buffer order after a wrap they would fall back by the rise
        # of a whole buffer where the newest sample meets the oldest.
        ramp = '[[signal]]\nshape = "sawtooth"\namplitude = 9.0\nfrequency = 2.0\n'
        cases = [
            # trigger after, lines expected
            (0.1, 4096, 4096),       # buffer gone round: every sample valid
            (0.2, 4096, 4096),
            (0.01, 1900, 2150),      # about 1000 before and 1024 after
        ]
        for first, low, high in cases:
            with self.subTest(first=first), \
                    start("gannet-ai-middle", ramp + trigger(first)) as s:
                finish(s, "gannet-ai-middle")
                self.assertEqual(s.status, 0)
                values = volts(s.read("Gannetd.txt"), "gannet-ai-middle")
                self.assertTrue(low <= len(values) <= high, len(values))
                steps = [b - a for a, b in zip(values, values[1:])]
                falls = [d for d in steps if d < -17]
                odd = [(i, d) for i, d in enumerate(steps) if not (-0.0005 <= d <= 0.0011 or d < -17)]
                self.assertEqual(odd, [])
                self.assertLessEqual(len(falls), 1)

    def test_a_key_abandons_the_wait_for_a_trigger_that_never_comes(self):
        for program, (model, name, code) in PROGRAMS.items():
            with self.subTest(program=program), \
                    start(program, dc(1.0) + trigger(enabled=False)) as s:
                s.key("q", until="Waiting for the trigger abandoned by a key press.")
                self.assertEqual(s.wait_exit(), 252)
                self.assertNotIn("already stored", s.output())
                self.assertEqual(s.read(name), file_header(program))
                self.assertEqual(s.calls()[-2:], ["PRL_AI_AsyncClear", "PRL_Release_Card"])
                self.assertEqual(len(s.calls("PRL_Release_Card")), 1)

    def test_a_failing_status_query_ends_the_run_as_a_failure(self):
        # No key is needed: the capture is cleared, nothing is stored.
        for program, (model, name, code) in PROGRAMS.items():
            config = trigger(enabled=False) + fault("PRL_AI_AsyncCheck", -12, skip=2)
            with self.subTest(program=program), start(program, config) as s:
                check_failed_query(self, s, "PRL_AI_AsyncCheck", "PRL_AI_AsyncCheck error=-12",
                                   253, ["PRL_AI_AsyncClear"], skip=2)
                self.assertEqual(s.read(name), file_header(program))


class Failures(unittest.TestCase):
    def test_library_failures(self):
        cases = [
            ("PRL_Register_Card", "Register_Card error=-3", 255, 0),
            ("PRL_AIO_Config", "PRL_AIO_Config error=-3", 254, 1),
            ("PRL_AI_CH_Config", "PRL_AI_CH_Config error=-3", 254, 1),
            ("PRL_AI_Config", "PRL_AI_Config error=-3", 254, 1),
            ("PRL_AI_ContBufferSetup", "AI_ContBufferSetup error=-3", 254, 1),
            ("PRL_AI_ContReadChannel", "AI_ContReadChannel error=-3", 253, 1),
        ]
        for call, message, status, releases in cases:
            with self.subTest(call=call), start("fulmar-ai-middle", fault(call, -3)) as s:
                s.expect(message)
                check_failure(self, s, message, status, releases)
                self.assertNotIn("PRL_AI_AsyncCheck", s.calls())
                self.assertEqual(s.read("Fulmard.txt"), file_header("fulmar-ai-middle"))

    def test_data_file_that_cannot_be_opened(self):
        # A directory of the file's name: the program ends at once, silently.
        with Session("fulmar-ai-middle", links={"Fulmard.txt": "."}) as s:
            self.assertEqual(s.wait_exit(), 246)
            self.assertEqual(s.output(), "")
            self.assertEqual(s.calls(), [])

    def test_data_file_that_cannot_be_written(self):
        with start("gannet-ai-middle", dc(1.0) + trigger(0.05),
                   links={"Gannetd.txt": "/dev/full"}) as s:
            s.expect("Gannetd.txt: No space left on device")
            self.assertEqual(s.wait_exit(), 246)
            self.assertNotIn("already stored", s.output())
            self.assertEqual(len(s.calls("PRL_Release_Card")), 1)


if __name__ == "__main__":
    unittest.main()
