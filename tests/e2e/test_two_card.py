"""The two-card block acquisition: both cards' end reports, the first card's
block in "dmaData.txt", the sample interval chosen by the menu index, and
every failure exit releasing each card registered so far exactly once."""

import unittest

from harness import Session, dc, fault

TITLE = " ContScanChannels with Single Buffer Transfer \n\n\nCH0   CH1   CH2   CH3 \n======================\n"
# The first card (a Fulmar) sees these levels on channels 0 to 3, the second
# card (any other model) 7.5 V everywhere.
SIGNALS = ("time_scale = 10\n" + dc(7.5) +
           dc(-10.0, model="Fulmar", channel=0) + dc(2.5, model="Fulmar", channel=1) +
           dc(1.25, model="Fulmar", channel=2) + dc(0.0, model="Fulmar", channel=3))
LINE = "-10.0000 2.5000 1.2500 0.0000 \n"


def start(config, first="5", second="0", number2="0", links=None):
    """Starts the program and answers the prompts up to the second card's
    number."""
    s = Session("ai-two-card-block", config=config, links=links)
    s.expect("Please select a card type: ")
    s.sendline(first)
    s.expect("Please input a card number: ")
    s.sendline("0")
    s.expect_re("set 1 finished|error=")
    if "error=" in s.child.after:
        return s
    s.expect("Please select 2nd card type: ")
    s.sendline(second)
    s.expect("Please input a card number: ")
    s.sendline(number2)
    return s


def run_to_end(s):
    """Waits for both end reports, saves, and passes the exit pause."""
    s.expect("Data acquisition ...\r\n")
    for _ in range(2):
        s.expect("Press any key to save the acquisition data\r\n\r\n")
    s.key("k", until="\r\nPress any key to exit the program. ")
    s.key("k", until_exit=True)
    return s.status


class TwoCards(unittest.TestCase):
    def test_both_end_reports_and_the_first_cards_block_in_volts(self):
        with start(SIGNALS, first="5", second="0") as s:
            self.assertEqual(run_to_end(s), 0)
            out = s.output()
            self.assertTrue(out.startswith(
                "\33[H\33[JThis program inputs 40000 data from CH-0 to CH-3 of Petrel#0 "
                "in 10000 Hz, and\nstore data to file 'dmaData.txt'.\n"
                "Please press any key to start the operation.\n"))
            self.assertEqual(out.count("0. Avocet"), 1)  # the menu is shown once
            self.assertIn("Register_Card: 0\nset 1 finished\n", out)
            self.assertIn("Register_Card2: 1\nset 2 finished\n", out)
            self.assertRegex(out, r"Start time for AI is: \d+\.\d{6} sec\nData acquisition \.\.\.\n")
            # Each card's end handler reports its end in two lines; the two
            # cards' handlers run on threads of their own and may end together,
            # so the other card's lines can come between.
            for handle, code in ((0, 2), (1, 4)):
                self.assertRegex(out, (
                    rf"End time for card{handle} is: \d+\.\d{{6}} sec\n(?:[^\n]*\n)*?"
                    rf"end: evt_0\|cardtype_{code}\|cardid_{handle}\n"))
            self.assertIn("\n\nThe input data is already stored in file 'dmaData.txt'.\n"
                          "\nPress any key to exit the program. \n", out)
            self.assertEqual(s.read("dmaData.txt", "rb"),
                             (TITLE + LINE * 10000).encode())
            self.assertEqual(s.calls("PRL_AI_ContReadMultiChannels"), [
                "PRL_AI_ContReadMultiChannels(0, 4, *, 0, 10000, 4000, 1000, 2) = 0",
                "PRL_AI_ContReadMultiChannels(1, 4, *, 0, 10000, 4000, 4000, 2) = 0",
            ])
            self.assertEqual(len(s.calls("PRL_AI_VoltScale")), 40000)
            self.assertEqual(s.calls("PRL_AI_CH_Config")[:4],
                             [f"PRL_AI_CH_Config(0, {i}, 1) = 0" for i in range(4)])
            self.assertEqual(s.calls("PRL_AI_Config"), ["PRL_AI_Config(0, 0, 0, 0, 0, 0, 1) = 0",
                                                        "PRL_AI_Config(1, 0, 0, 0, 0, 0, 1) = 0"])
            self.assertEqual(s.trace()[-4:], [
                "PRL_AI_EventCallBackEx(0, 0, 0, NULL, NULL) = 0",
                "PRL_AI_EventCallBackEx(1, 0, 0, NULL, NULL) = 0",
                "PRL_Release_Card(0) = 0",
                "PRL_Release_Card(1) = 0",
            ])

    def test_menu_index_4_and_above_gives_a_sample_interval_of_1000(self):
        # Each card by its own answer: 3 (Dunlin) and 4 (Egret) either way round.
        for first, second, intervals in [("3", "4", (4000, 1000)), ("4", "3", (1000, 4000))]:
            with self.subTest(first=first, second=second), \
                    start(SIGNALS, first=first, second=second) as s:
                self.assertEqual(run_to_end(s), 0)
                got = [l.split(", ")[6] for l in s.calls("PRL_AI_ContReadMultiChannels")]
                self.assertEqual(got, [str(i) for i in intervals])

    def test_end_handler_reports_a_failed_clear_and_waits_for_a_key(self):
        with start(SIGNALS + fault("PRL_AI_AsyncClear", -12, count=1)) as s:
            s.expect("PRL_AI_AsyncClear Failed !!!, Ready to system hang !!!\r\n")
            s.key("k", until="\r\nThe input data is already stored")
            s.key("k", until_exit=True)
            self.assertEqual(s.status, 0)
            self.assertEqual(s.output().count("Press any key to save the acquisition data\n"), 2)
            # The handler's key read overlapped main's: the terminal is
            # still put back to its normal settings.
            self.assertTrue(s.terminal_left_normal())

    def test_failures_release_each_registered_card_once(self):
        cases = [
            # (rule, second card number, message, exit status, cards released)
            (None, "9", "Register_Card error=-3", 255, ["0"]),
            (fault("PRL_AI_ContBufferSetup", -11, count=1), "0",
             "AI_ContBufferSetup error=-11", 1, ["0"]),
            # A fault for the second card only (an Avocet), by model or by
            # card number.
            (fault("PRL_AI_ContBufferSetup", -11, model="Avocet"), "0",
             "AI_ContBufferSetup error=-11", 1, ["0", "1"]),
            (fault("PRL_AI_ContReadMultiChannels", -13, count=1), "0",
             "AI_ContReadMultiChannels error=-13", 1, ["0", "1"]),
            (fault("PRL_AI_ContReadMultiChannels", -13, number=1), "1",
             "AI_ContReadMultiChannels error=-13", 1, ["0", "1"]),
        ]
        for rule, number2, message, status, released in cases:
            with self.subTest(message=message, released=released), \
                    start(SIGNALS + (rule or ""), number2=number2) as s:
                self.assertEqual(s.wait_exit(), status)
                self.assertTrue(s.output().endswith(message), s.output()[-80:])
                self.assertEqual(s.calls("PRL_Release_Card"),
                                 [f"PRL_Release_Card({h}) = 0" for h in released])
                self.assertNotIn("already stored", s.output())

    def test_a_fault_for_one_card_leaves_the_other_alone(self):
        # The second card's start fails; the first card's succeeded.
        with start(SIGNALS + fault("PRL_AI_ContReadMultiChannels", -13, model="Avocet",
                                   number=0)) as s:
            self.assertEqual(s.wait_exit(), 1)
            self.assertEqual(s.calls("PRL_AI_ContReadMultiChannels"), [
                "PRL_AI_ContReadMultiChannels(0, 4, *, 0, 10000, 4000, 1000, 2) = 0",
                "PRL_AI_ContReadMultiChannels(1, 4, *, 0, 10000, 4000, 4000, 2) = -13 PRL_ERR_BUSY",
            ])

    def test_skip_and_count_count_each_cards_calls(self):
        # Each card configures its four channels: on each, the second and
        # third configuration fail (the program goes on regardless).
        with start(SIGNALS + fault("PRL_AI_CH_Config", -6, skip=1, count=2)) as s:
            self.assertEqual(run_to_end(s), 0)
            statuses = [l.split(" = ")[1] for l in s.calls("PRL_AI_CH_Config")]
            self.assertEqual(statuses, ["0", "-6 PRL_ERR_INVALID_CHANNEL",
                                        "-6 PRL_ERR_INVALID_CHANNEL", "0"] * 2)

    def test_first_registration_failure_releases_nothing(self):
        with Session("ai-two-card-block") as s:
            s.expect("Please select a card type: ")
            s.sendline("5")
            s.expect("Please input a card number: ")
            s.sendline("7")
            self.assertEqual(s.wait_exit(), 255)
            self.assertTrue(s.output().endswith("Register_Card error=-3"))
            self.assertEqual(s.calls(), ["PRL_Register_Card"])
            # The file was made before anything was shown.
            self.assertEqual(s.read("dmaData.txt"), TITLE)

    def test_data_file_that_cannot_be_opened_ends_at_once(self):
        # A link into a directory that does not exist cannot be created.
        with Session("ai-two-card-block", links={"dmaData.txt": "/nonexistent/dmaData.txt"}) as s:
            self.assertEqual(s.wait_exit(), 246)
            self.assertEqual(s.output(), "")
            self.assertEqual(s.calls(), [])

    def test_a_data_file_that_cannot_be_written_is_reported_not_stored(self):
        with start(SIGNALS, links={"dmaData.txt": "/dev/full"}) as s:
            s.expect("Data acquisition ...\r\n")
            s.key("k", until="dmaData.txt: No space left on device\r\n")
            self.assertEqual(s.wait_exit(), 246)
            self.assertNotIn("already stored", s.output())
            self.assertEqual(s.calls("PRL_Release_Card"),
                             ["PRL_Release_Card(0) = 0", "PRL_Release_Card(1) = 0"])


if __name__ == "__main__":
    unittest.main()
