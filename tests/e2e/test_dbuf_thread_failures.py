"""The threaded double-buffer programs on their failure paths: each failed
call, the failed clear, and a data file that cannot be created or
written."""

import unittest

from harness import dc, fault, start
from test_dbuf_thread_runs import ramp, stored_total, values

FILES = {"fulmar": "Fulmard.txt", "gannet": "Gannetd.txt"}
QUIET = "time_scale = 10\n" + dc(1.0)


def data_file(program):
    return FILES[program.split("-")[0]]


class Failures(unittest.TestCase):
    def test_failed_calls_release_the_card_and_end(self):
        cases = [
            # program, fault, message, exit status
            ("fulmar-ai-about", fault("PRL_AI_CH_Config", -8), "PRL_AI_CH_Config error=-8", 254),
            ("fulmar-ai-about", fault("PRL_AI_Config", -8), "PRL_AI_Config error=-8", 254),
            ("fulmar-ai-about", fault("PRL_AIO_Config", -8), "PRL_AIO_Config error=-8", 254),
            ("gannet-ai-delay", fault("PRL_AI_AsyncDblBufferMode", -13),
             "PRL_AI_DblBufferMode error=-13", 253),
            ("gannet-ai-post", fault("PRL_AI_ContBufferSetup", -11, count=1),
             "PRL_AI_ContBufferSetup error=-11 for the 1st buffer", 254),
            # The second setup is not checked: the start then lacks its
            # second half.
            ("gannet-ai-about", fault("PRL_AI_ContBufferSetup", -11, skip=1),
             "PRL_AI_ContReadChannel error=-10", 252),
            ("fulmar-ai-delay", fault("PRL_AI_ContReadChannel", -13),
             "PRL_AI_ContReadChannel error=-13", 252),
        ]
        for program, config, message, status in cases:
            with self.subTest(program=program, message=message), \
                    start(program, QUIET + config) as s:
                s.expect(message)
                self.assertEqual(s.wait_exit(), status)
                self.assertTrue(s.output().endswith(message), repr(s.output()[-80:]))
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])
                self.assertEqual(s.read(data_file(program)), "")

    def test_unchecked_level_call_of_fulmar_post(self):
        with start("fulmar-ai-post", fault("PRL_AIO_Config", -8)) as s:
            s.expect("Data count : ")
            s.key("x", until="input data are stored")
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.calls()[:3], ["PRL_Register_Card", "PRL_AI_CH_Config", "PRL_AIO_Config"])

    def test_registration_failure_leaves_an_empty_file(self):
        config = '[[card]]\nmodel = "Avocet"\nnumber = 0\n'
        with start("gannet-ai-post", config) as s:
            s.expect("\r\nRegister_Card error=-3\r\n")
            self.assertEqual(s.wait_exit(), 255)
            self.assertEqual(s.read("Gannetd.txt"), "")
            self.assertEqual(s.calls(), ["PRL_Register_Card"])

    def test_failed_clear(self):
        # About programs say so and go on; post and delay programs wait for
        # a key first.  Either way the halves stored are reported.
        cases = [
            ("fulmar-ai-about", "PRL_AI_AsyncClear Failed !!!, Ready to halt system !!!\r\n", False),
            ("gannet-ai-delay", "PRL_AI_AsyncClear Failed !!!, Ready to system hang !!!\r\n", True),
        ]
        for program, message, waits in cases:
            config = QUIET + '[trigger]\nenabled = false\n' + fault("PRL_AI_AsyncClear", -12)
            with self.subTest(program=program), start(program, config) as s:
                s.expect("Data count : ")
                s.key("x", until=message)
                if waits:
                    self.assertNotIn("input data are stored", s.output())
                    s.key("y", until="input data are stored")
                s.expect(f" in file '{data_file(program)}'.\r\n")
                total = s.output().rsplit(" input data are stored", 1)[0].rsplit("\n", 1)[1]
                self.assertEqual(int(total) % 4000, 0)
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])

    def test_a_failing_half_ready_query_ends_the_run_as_a_failure(self):
        # The worker stops polling at once, clears the run and says so; the
        # key that main waits for then ends the program.
        for program, skip in (("gannet-ai-post", 0), ("fulmar-ai-about", 30)):
            config = QUIET + fault("PRL_AI_AsyncDblBufferHalfReady", -12, skip=skip)
            with self.subTest(program=program), start(program, config) as s:
                s.expect("\r\nPRL_AI_AsyncDblBufferHalfReady error=-12\r\n"
                         " Press any key to exit \r\n")
                calls = s.calls()
                self.assertEqual(calls.count("PRL_AI_AsyncDblBufferHalfReady"), skip + 1)
                self.assertEqual(calls[-2:], ["PRL_AI_AsyncDblBufferHalfReady", "PRL_AI_AsyncClear"])
                s.key("x", until_exit=True)
                self.assertEqual(s.status, 252)
                self.assertNotIn("input data are stored", s.output())
                self.assertEqual(s.calls()[-1], "PRL_Release_Card")
                self.assertEqual(len(s.calls("PRL_Release_Card")), 1)

    def test_halves_the_library_gives_no_buffer_for_are_stored_by_turn(self):
        # Every half reaches the file, in the order acquired, and the total
        # counts them.
        config = "time_scale = 10\n" + ramp(0.01) + fault("PRL_AI_GetActiveBuffer", -12)
        cases = [("gannet-ai-post", ""), ("gannet-ai-about", "[trigger]\nenabled = false\n")]
        for program, more in cases:
            with self.subTest(program=program), start(program, config + more) as s:
                s.expect("\r12000")
                s.key("x", until="input data are stored")
                total = stored_total(s, program)
                self.assertEqual(s.wait_exit(), 0)
                data = values(s.read(data_file(program)), program)
                self.assertEqual(len(data), total)
                self.assertGreaterEqual(total, 12000)
                self.assertEqual(data, sorted(data))
                self.assertEqual(len(s.calls("PRL_AI_GetActiveBuffer")), total // 4000)

    def test_data_file_that_cannot_be_created(self):
        # A directory of the file's name: the program ends at once, silently.
        for program in ("fulmar-ai-delay", "gannet-ai-about"):
            with self.subTest(program=program), \
                    start(program, QUIET, links={data_file(program): "."}) as s:
                self.assertEqual(s.wait_exit(), 246)
                self.assertTrue(s.output().endswith("Please input a card number: 0\n"))
                self.assertEqual(s.trace(), [])

    def test_data_file_that_cannot_be_written(self):
        # The device is full: the run ends at the first half that fails, the
        # reason is shown, and nothing is said to be stored.
        for program in ("gannet-ai-post", "fulmar-ai-about"):
            name = data_file(program)
            with self.subTest(program=program), \
                    start(program, QUIET, links={name: "/dev/full"}) as s:
                s.expect(f"{name}: No space left on device\r\n")
                s.key("x", until_exit=True)
                self.assertEqual(s.status, 246)
                self.assertNotIn("input data are stored", s.output())
                self.assertEqual(s.calls("PRL_Release_Card"), ["PRL_Release_Card(0) = 0"])


if __name__ == "__main__":
    unittest.main()
