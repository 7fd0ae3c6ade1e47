"""The double-buffer programs whose halves the library stores: the data
file, the totals, the save answer, the overrun count and the failure
paths."""

import struct
import unittest

import harness
from harness import check_failed_query, dc, fault, real_clock

HEADER = struct.Struct("<8sHHHHIIII")


def read_datfile(s, name):
    """The header fields and the samples of a library data file; the last
    header field is where the samples begin."""
    raw = s.read(name, "rb")
    fields = HEADER.unpack_from(raw)
    body = raw[fields[-1]:]
    samples = list(struct.unpack(f"<{len(body) // 2}h", body))
    return fields, samples


def closing_total(s):
    """Stops the run with a key, passes the exit pause; returns the total of
    the closing line."""
    s.key("x", until="input data are stored")
    s.expect("\r\nPress ENTER to exit the program. ")
    total = s.output().rsplit(" input data are stored in file ", 1)[0].rsplit("\n", 1)[1]
    s.key("\r", until_exit=True)
    return int(total)


def start_gannet(config, links=None):
    return harness.start("gannet-ai-dbuf-file", config, links=links)


def start_watch(config, answer="1", model="5", links=None):
    s = harness.start("ai-overrun-watch", config, menu=model, links=links)
    s.expect("Save data to a file (Petreld.dat): Yes(1) or No(0)? ")
    s.sendline(answer)
    return s


# Four channels at four levels: codes 3277, 6554, -9830 and 13107.
FOUR_LEVELS = (dc(1.0, channel=0) + dc(2.0, channel=1) + dc(-3.0, channel=2)
               + dc(4.0, channel=3))
CODES = [3277, 6554, -9830, 13107]


class GannetToFile(unittest.TestCase):
    def test_scans_of_four_channels_reach_the_file(self):
        # A half (1000 scans) lasts 0.2 s, more than a pass of the loop.
        with start_gannet("time_scale = 5\n" + FOUR_LEVELS) as s:
            s.expect("\r\n\r\nPress any key to stop input operation.\r\n\r\nData count : \r\n")
            # The count comes first, then the carriage return.
            s.expect("4000\r8000\r12000\r")
            s.key("x", until="input data are stored")
            s.expect("\r\nPress ENTER to exit the program. ")
            total = int(s.output().rsplit("\n\n", 2)[1].split(" ")[0])
            s.key("x", until_exit=True)
            self.assertEqual(s.status, 0)
            (magic, code, number, channels, rng, scan, sample, stored, first), samples = \
                read_datfile(s, "Gannetd.dat")
            self.assertEqual(first, 32 + 2 * 4)
            self.assertEqual((magic, code, number, channels, rng, scan, sample),
                             (b"PRLDAT1\0", 3, 0, 4, 1, 40000, 10000))
            # Full halves plus the partly filled half that the clear adds.
            self.assertEqual(stored, total)
            self.assertEqual(len(samples), total)
            self.assertGreaterEqual(total, 12000)
            self.assertEqual(samples, [CODES[i % 4] for i in range(total)])
            self.assertIn("PRL_AI_ContScanChannelsToFile(0, 3, 1, \"Gannetd\", 1000, 40000, 10000, 2) = 0",
                          s.trace())
            halves = len(s.calls("PRL_AI_AsyncDblBufferToFile"))
            self.assertEqual(halves, total // 4000)

    def test_failures(self):
        cases = [
            ("PRL_AI_Config", -8, "PRL_AI_Config error=-8", 254),
            ("PRL_AI_AsyncDblBufferMode", -13, "PRL_AI_DblBufferMode error=-13", 253),
            ("PRL_AI_ContBufferSetup", -11, "PRL_AI_ContBufferSetup error=-11 for the 1st buffer", 252),
            ("PRL_AI_ContBufferSetup#1", -11, "PRL_AI_ContBufferSetup error=-11 for the 2nd buffer", 252),
            ("PRL_AI_ContScanChannelsToFile", -17, "PRL_AI_ContScanChannels error=-17", 246),
        ]
        for call, status, message, code in cases:
            skip = 1 if call.endswith("#1") else 0
            config = fault(call.split("#")[0], status, skip=skip, count=1)
            with self.subTest(call=call), start_gannet(config) as s:
                s.expect(message)
                self.assertEqual(s.wait_exit(), code)
                self.assertTrue(s.output().endswith(message))
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])

    def test_unchecked_channel_configuration(self):
        with start_gannet("time_scale = 20\n" + fault("PRL_AI_CH_Config", -6)) as s:
            s.expect("4000\r")
            s.key("x", until="input data are stored")
            s.expect("Press ENTER to exit the program. ")
            s.key("x", until_exit=True)
            self.assertEqual(s.status, 0)


class BothPrograms(unittest.TestCase):
    STARTS = {"ai-overrun-watch": (start_watch, "Petreld.dat", -1),
              "gannet-ai-dbuf-file": (start_gannet, "Gannetd.dat", -10)}

    def test_the_closing_total_is_what_the_file_holds(self):
        # Halves complete many times faster than a pass of the loop, so when
        # the key comes a completed half is still unreported and the library
        # does not append the partial half: the total must not count it.
        for program, (start, name, _) in self.STARTS.items():
            for scale in (20, 200):
                with self.subTest(program=program, time_scale=scale), \
                        start(f"time_scale = {scale}\n") as s:
                    s.expect("8000")
                    total = closing_total(s)
                    self.assertEqual(s.status, 0)
                    fields, samples = read_datfile(s, name)
                    self.assertEqual((fields[7], len(samples)), (total, total))

    def test_a_failing_half_ready_query_ends_the_run_as_a_failure(self):
        for program, (start, name, code) in self.STARTS.items():
            for skip in (0, 3):
                config = "time_scale = 20\n" + fault("PRL_AI_AsyncDblBufferHalfReady", -12, skip=skip)
                with self.subTest(program=program, skip=skip), start(config) as s:
                    check_failed_query(self, s, "PRL_AI_AsyncDblBufferHalfReady",
                                       "PRL_AI_AsyncDblBufferHalfReady error=-12", code & 0xFF,
                                       ["PRL_AI_AsyncClear"], skip=skip)

    def test_data_file_that_cannot_be_written(self):
        # The second half cannot be stored: the run ends at once, the
        # reason is shown and nothing is said to be stored.
        config = "time_scale = 20\n" + fault("PRL_AI_AsyncDblBufferToFile", -17, skip=1)
        for program, (start, name, _) in self.STARTS.items():
            with self.subTest(program=program), start(config) as s:
                s.expect("4000")
                s.expect(f"{name}: ")
                self.assertEqual(s.wait_exit(), 246)
                self.assertNotIn("input data are stored", s.output())
                self.assertEqual(len(s.calls("PRL_AI_AsyncDblBufferToFile")), 2)
                self.assertEqual(s.calls()[-2:], ["PRL_AI_AsyncClear", "PRL_Release_Card"])

    def test_data_file_the_library_cannot_create(self):
        # The file's name and the system's reason, then the call's own line;
        # both programs end as on any data file that cannot be written.
        for program, (start, name, _) in self.STARTS.items():
            with self.subTest(program=program), start("", links={name: "."}) as s:
                message = f"{name}: Is a directory\r\nPRL_AI_ContScanChannels error=-17"
                s.expect(message)
                self.assertEqual(s.wait_exit(), 246)
                self.assertTrue(s.output().endswith(message.replace("\r\n", "\n")))
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])


class OverrunWatch(unittest.TestCase):
    def test_save_answer(self):
        # Only the low 16 bits of the answer count: 65536 is no.
        cases = [("1", True), ("0", False), ("65536", False)]
        for answer, saved in cases:
            with self.subTest(answer=answer), start_watch("time_scale = 0.5\n" + dc(0.5), answer) as s:
                s.expect("count: 8000")
                s.key("x", until="\r\n\r\n")
                if saved:
                    m = s.expect_re(r"(\d+) input data are stored in file 'Petreld\.dat'\.\r\n")
                else:
                    m = s.expect_re(r"(\d+) input data are acquired\.\r\n")
                total = int(m.group(1))
                # The exit pause waits for an ENTER typed after it.
                s.expect("\r\nPress ENTER to exit the program. ")
                s.sendline("")
                self.assertEqual(s.wait_exit(), 0)
                stores = len(s.calls("PRL_AI_AsyncDblBufferToFile"))
                handled = len(s.calls("PRL_AI_AsyncDblBufferHandled"))
                self.assertEqual((stores > 0, handled > 0), (saved, not saved))
                if saved:
                    _, samples = read_datfile(s, "Petreld.dat")
                    self.assertEqual(len(samples), total)
                    self.assertEqual(set(samples), {1638})
                self.assertIn("PRL_AI_ContScanChannelsToFile(0, 0, 1, \"Petreld\", 4000, 1000, 1000, 2) = 0",
                              s.trace())

    @real_clock("overruns of a program that falls behind in real time")

    def test_each_overrun_is_counted_once(self):
        # A half lasts 0.1 s at time scale 1, as long as the keyboard poll
        # of each pass.  Slowed down, the program keeps up; sped up, every
        # half but the first completes before the last one was handled.
        for scale, keeps_up in ((0.25, True), (20, False)):
            with self.subTest(time_scale=scale), \
                    start_watch(f"time_scale = {scale}\n", "0") as s:
                s.expect("count: 12000")
                s.key("x", until="input data are acquired")
                s.expect("Press ENTER to exit the program. ")
                s.sendline("")
                self.assertEqual(s.wait_exit(), 0)
                shown = s.output().rsplit("\roverrun:", 1)[1]
                overruns, passes = (int(v) for v in
                                    shown.split(" input data")[0].split("\n")[0].split(", count: "))
                passes //= 4000
                resets = s.calls("PRL_AI_AsyncDblBufferOverrun")
                queries = [l for l in resets if l.startswith("PRL_AI_AsyncDblBufferOverrun(0, 0,")]
                resets = [l for l in resets if l.startswith("PRL_AI_AsyncDblBufferOverrun(0, 1,")]
                self.assertEqual(len(queries), passes)
                self.assertEqual(len(resets), overruns)
                if keeps_up:
                    self.assertEqual(overruns, 0)
                else:
                    self.assertGreaterEqual(overruns, passes - 1)

    def test_failures(self):
        # A data file the library could not create (-17) ends the program
        # as every data file failure does; any other failure as a failed call.
        cases = [
            (fault("PRL_AI_CH_Config", -8), "PRL_AI_CH_Config error=-8", 255),
            (fault("PRL_AI_Config", -8), "PRL_AI_Config error=-8", 255),
            (fault("PRL_AI_AsyncDblBufferMode", -13), "PRL_AI_DblBufferMode error=-13", 255),
            (fault("PRL_AI_ContBufferSetup", -11, count=1), "PRL_AI_DblBufferSetup#0 error=-11", 255),
            # The second setup is not checked: the start lacks its second half.
            (fault("PRL_AI_ContBufferSetup", -11, skip=1), "PRL_AI_ContScanChannels error=-10", 255),
            (fault("PRL_AI_ContScanChannelsToFile", -13), "PRL_AI_ContScanChannels error=-13", 255),
            (fault("PRL_AI_ContScanChannelsToFile", -17), "PRL_AI_ContScanChannels error=-17", 246),
        ]
        for config, message, status in cases:
            with self.subTest(message=message), start_watch(config) as s:
                s.expect(message)
                self.assertEqual(s.wait_exit(), status)
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])
                if "ContScanChannels" in message:
                    self.assertEqual(s.calls()[-2:], ["PRL_AI_ContBufferReset", "PRL_Release_Card"])

    def test_registration_failure(self):
        with start_watch('[[card]]\nmodel = "Avocet"\nnumber = 0\n') as s:
            s.expect("\r\nRegister_Card error=-3\r\n")
            self.assertEqual(s.wait_exit(), 255)
            self.assertEqual(s.calls(), ["PRL_Register_Card"])


if __name__ == "__main__":
    unittest.main()
