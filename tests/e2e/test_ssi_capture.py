"""The capture programs that drive the synchronisation bus: the text data
file, the screen that is neither cleared nor unbuffered, the wait for the
end of the block, failures."""

import unittest

from harness import Session, check_failed_query, check_failures, dc, fault, start

PROGRAMS = {
    # program: model, file, card-type code, trigger-control word
    "fulmar-ai-ssi": ("Fulmar", "Fulmard.txt", 2, 0),
    "gannet-ai-ssi": ("Gannet", "Gannetd.txt", 3, 2),
}
FILE_HEADER = (" ContScanChannels with Double Buffer Transfer \n\n\n"
               "CH0   CH1   CH2   CH3 \n======================\n")
RULE = "-" * 52


def trigger(first=None, enabled=True):
    if not enabled:
        return "[trigger]\nenabled = false\n"
    return f"[trigger]\nenabled = true\nfirst = {first!r}\nperiod = 0.0\ncount = 1\n"


class Capture(unittest.TestCase):
    def test_block_of_a_dc_level(self):
        for program, (model, name, code, word) in PROGRAMS.items():
            with self.subTest(program=program), \
                    start(program, dc(-1.25) + trigger(0.02)) as s:
                s.expect(f"\r\n\r\nThe input data is already stored in file '{name}'.\r\n")
                s.expect("\r\nPress ENTER to exit the program. ")
                s.key("x", until_exit=True)
                self.assertEqual(s.status, 0)
                self.assertEqual(s.read(name, "rb"),
                                 (FILE_HEADER + "-1.2500  \n" * 4096).encode())
                # The screen is not cleared.
                self.assertTrue(s.output().startswith(
                    f"{model} SSI Source\n{RULE}\nPlease input a card number: "))
                self.assertEqual(s.trace()[:8], [
                    f"PRL_Register_Card({code}, 0) = 0",
                    "PRL_AI_CH_Config(0, 0, 1) = 0",
                    f"PRL_AI_Config(0, 0, {word}, 0, 0, 0, 1) = 0",
                    "PRL_SSI_SourceConn(0, 32) = 0",
                    "PRL_AI_AsyncDblBufferMode(0, 0) = 0",
                    "PRL_AI_ContBufferSetup(0, *, 4096, *) = 0",
                    "PRL_AI_ContReadChannel(0, 0, 0, 4096, 100, 100, 2) = 0",
                    "PRL_AI_AsyncCheck(0, *, *) = 0",
                ])
                self.assertEqual(s.calls()[-2:], ["PRL_AI_AsyncClear", "PRL_Release_Card"])

    def test_a_key_abandons_the_wait_for_a_trigger_that_never_comes(self):
        with start("gannet-ai-ssi", dc(1.0) + trigger(enabled=False)) as s:
            s.key("q", until="Waiting for the end of the block abandoned by a key press.")
            self.assertEqual(s.wait_exit(), 252)
            self.assertNotIn("already stored", s.output())
            self.assertEqual(s.read("Gannetd.txt"), FILE_HEADER)
            self.assertEqual(s.calls()[-2:], ["PRL_AI_AsyncClear", "PRL_Release_Card"])
            self.assertEqual(len(s.calls("PRL_Release_Card")), 1)


class Failures(unittest.TestCase):
    def test_a_failing_status_query_ends_the_run_as_a_failure(self):
        for program in ("fulmar-ai-ssi", "gannet-ai-ssi"):
            with self.subTest(program=program), \
                    start(program, dc(1.0) + fault("PRL_AI_AsyncCheck", -12)) as s:
                check_failed_query(self, s, "PRL_AI_AsyncCheck", "PRL_AI_AsyncCheck error=-12",
                                   253, ["PRL_AI_AsyncClear"])
                self.assertEqual(s.read(program.split("-")[0].capitalize() + "d.txt"),
                                 FILE_HEADER)

    def test_library_failures(self):
        cases = [
            ("PRL_Register_Card", "Register_Card error=-8", 255, 0),
            ("PRL_AI_CH_Config", "PRL_AI_CH_Config error=-8", 254, 1),
            ("PRL_AI_Config", "PRL_AI_Config error=-8", 254, 1),
            ("PRL_SSI_SourceConn", "PRL_SSI_SourceConn error=-8", 254, 1),
            ("PRL_AI_AsyncDblBufferMode", "PRL_AI_AsyncDblBufferMode error=-8", 254, 1),
            ("PRL_AI_ContBufferSetup", "AI_ContBufferSetup error=-8", 254, 1),
            ("PRL_AI_ContReadChannel", "AI_ContScanChannels error=-8", 253, 1),
        ]
        def also(s):
            self.assertNotIn("PRL_AI_AsyncCheck", s.calls())
            # Left to the end of the process, the file keeps what was written.
            self.assertEqual(s.read("Fulmard.txt"), FILE_HEADER)
        check_failures(self, cases, lambda call: start("fulmar-ai-ssi", fault(call, -8)), also)

    def test_data_file_that_cannot_be_opened(self):
        with Session("gannet-ai-ssi", links={"Gannetd.txt": "."}) as s:
            self.assertEqual(s.wait_exit(), 246)
            self.assertEqual(s.output(), "")
            self.assertEqual(s.calls(), [])

    def test_data_file_that_cannot_be_written(self):
        with start("fulmar-ai-ssi", dc(1.0), links={"Fulmard.txt": "/dev/full"}) as s:
            s.expect("Fulmard.txt: No space left on device")
            self.assertEqual(s.wait_exit(), 246)
            self.assertNotIn("already stored", s.output())
            self.assertEqual(len(s.calls("PRL_Release_Card")), 1)


if __name__ == "__main__":
    unittest.main()
