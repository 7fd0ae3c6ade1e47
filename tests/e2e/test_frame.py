"""The shared start and end steps as the programs show them: card numbers
with and without prefixes, both model menus, answers asked again, a standard
input that is not a terminal, and the end of input inside a key read."""

import os
import signal
import time
import unittest

from harness import Session, trigger_off


def registration(s):
    """The trace line of the registration, once the program has made it."""
    return s.wait_call("PRL_Register_Card")[0]


class CardNumber(unittest.TestCase):
    def test_prefixed_and_decimal_forms(self):
        # " %i" takes 0x and leading-0 forms; " %d" reads 0x10 as 0 and 010 as 10.
        cases = [
            ("fulmar-dio-loopback", "0x1", "PRL_Register_Card(2, 1) = 0"),
            ("fulmar-dio-loopback", "010", "PRL_Register_Card(2, 8) = -3 PRL_ERR_NO_CARD"),
            ("gannet-dio-loopback", "0x10", "PRL_Register_Card(3, 16) = -3 PRL_ERR_NO_CARD"),
            ("dio-loopback-any", "0x10", "PRL_Register_Card(2, 0) = 0"),
            ("dio-loopback-any", "010", "PRL_Register_Card(2, 10) = -3 PRL_ERR_NO_CARD"),
            ("do-write-ports", "010", "PRL_Register_Card(2, 10) = -3 PRL_ERR_NO_CARD"),
            ("do-write-ports", "0x3", "PRL_Register_Card(2, 0) = 0"),
        ]
        for program, typed, line in cases:
            with self.subTest(program=program, typed=typed), Session(program) as s:
                if program in ("dio-loopback-any", "do-write-ports"):
                    s.expect("Please select a card type: ")
                    s.sendline("5")
                s.expect("Please input a card number: ")
                s.sendline(typed)
                self.assertEqual(registration(s), line)

    def test_an_answer_that_is_not_a_number_is_asked_again(self):
        with Session("di-read-ports") as s:
            s.expect("Please select a card type: ")
            s.sendline("1")
            s.expect("Please input a card number: ")
            s.sendline("first")
            s.expect("Please input a card number: ")
            s.sendline("2")
            self.assertEqual(registration(s), "PRL_Register_Card(6, 2) = 0")


class Menus(unittest.TestCase):
    def test_row_7_of_each_menu(self):
        # Row 7 is Heron (9) in the 12-row menu and Jacana (11) in the 8-row.
        for program, code in [("di-read-ports", 9), ("ao-pair-update", 11)]:
            with self.subTest(program=program), Session(program) as s:
                s.expect("Please select a card type: ")
                s.sendline("7")
                s.expect("Please input a card number: ")
                s.sendline("1")
                self.assertEqual(registration(s), "PRL_Register_Card(%d, 1) = 0" % code)

    def test_answers_outside_the_table_are_asked_again(self):
        cases = [
            ("dio-loopback-any", ["12", "-1", "eleven", "11"], 8),
            ("ao-single-value", ["8", "-1", "x", "0"], 4),
        ]
        for program, answers, code in cases:
            with self.subTest(program=program), Session(program) as s:
                for answer in answers:
                    s.expect("Please select a card type: ")
                    s.sendline(answer)
                s.expect("Please input a card number: ")
                s.sendline("0")
                self.assertEqual(registration(s), "PRL_Register_Card(%d, 0) = 0" % code)
                self.assertEqual(s.output().count("0. Avocet"), 1)

    def test_what_follows_a_number_on_its_line_is_dropped(self):
        # "6x" answers the menu with 6; the x is not taken for the card number.
        with Session("ao-single-value") as s:
            s.expect("Please select a card type: ")
            s.sendline("6x")
            s.expect("Please input a card number: ")
            s.sendline("2")
            self.assertEqual(registration(s), "PRL_Register_Card(3, 2) = 0")
            self.assertEqual(s.output().count("Please input a card number: "), 1)


class NumbersThatDoNotFit(unittest.TestCase):
    def test_are_asked_again(self):
        # Numbers beyond an int are answers out of range on every build:
        # they are neither wrapped nor cut to an int's limit.
        cases = [
            # program, answers to the menu, answers to the card number, code, number
            ("di-read-ports", ["4294967301", "5"], ["1"], 2, 1),
            ("di-read-ports", ["1"], ["4294967296", "-4294967296", "2"], 6, 2),
            ("dio-loopback-any", ["99999999999999999999999", "6"], ["2147483651", "3"], 3, 3),
            ("fulmar-dio-loopback", [], ["0x100000000", "-0x80000001", "0"], 2, 0),
        ]
        for program, menu, numbers, code, number in cases:
            with self.subTest(program=program, menu=menu, numbers=numbers), Session(program) as s:
                for answer in menu:
                    s.expect("Please select a card type: ")
                    s.sendline(answer)
                for answer in numbers:
                    s.expect("Please input a card number: ")
                    s.sendline(answer)
                calls = s.wait_call("PRL_Register_Card")
                self.assertEqual(calls, [f"PRL_Register_Card({code}, {number}) = 0"])


class TerminalAfterASignal(unittest.TestCase):
    def test_the_terminal_is_put_back_and_the_signal_ends_the_program(self):
        # Killed inside a key read (getch, kb_hit, a guarded wait), a program
        # leaves the terminal with line editing, echo and signals on, and
        # ends by the signal as it would have otherwise.
        def in_getch(s):
            s.expect("Please select a card type: ")
            s.sendline("2")
            s.expect("Please input a card number: ")
            s.sendline("0")
            s.expect("]:")
            s.sendline("1")
            s.expect("press (C)ontinue or Quit :")

        def in_kb_hit(s):
            s.expect("Please select a card type: ")
            s.sendline("5")
            s.expect("Please input a card number: ")
            s.sendline("0")
            s.expect("P1C input")

        def in_guarded_wait(s):
            s.expect("Please input a card number: ")
            s.sendline("0")
            s.wait_call("PRL_AI_AsyncCheck")

        cases = [
            ("ao-single-value", in_getch, None, signal.SIGTERM),
            ("ao-single-value", in_getch, None, signal.SIGHUP),
            ("di-read-ports", in_kb_hit, None, signal.SIGINT),
            ("fulmar-ai-middle", in_guarded_wait, trigger_off(), signal.SIGINT),
            ("fulmar-ai-middle", in_guarded_wait, trigger_off(), signal.SIGTERM),
        ]
        for program, reach, config, sig in cases:
            with self.subTest(program=program, signal=sig.name), \
                    Session(program, config=config) as s:
                reach(s)
                s.wait_raw()
                os.kill(s.child.pid, sig)
                self.assertEqual(s.wait_exit(), -sig)
                self.assertTrue(s.terminal_left_normal())


class JobControl(unittest.TestCase):
    def test_a_key_read_stopped_and_brought_back_takes_one_key(self):
        # Stopped inside a key read (as Ctrl-Z at the terminal stops a job)
        # and brought back with fg, the read takes one key again, without
        # echo and without ENTER.
        def in_getch(s):
            s.expect("Card Type: (0) Kestrel or (1) Lapwing ? ")
            s.sendline("1")
            s.expect("Please input a card number: ")
            s.sendline("0")
            s.wait_call("PRL_AO_Group_WFM_Start")

        def in_guarded_wait(s):
            s.expect("Please input a card number: ")
            s.sendline("0")
            s.wait_call("PRL_AI_AsyncCheck")

        cases = [
            ("plover-ao-dma", in_getch, None, 0),
            ("fulmar-ai-middle", in_guarded_wait, trigger_off(), 252),
        ]
        for program, reach, config, status in cases:
            with self.subTest(program=program), \
                    Session(program, config=config, job_control=True) as s:
                reach(s)
                pid = s.job_pid()
                s.wait_raw()
                os.killpg(os.getpgid(pid), signal.SIGTSTP)
                s.expect("Stopped")
                self.assertIn(s.state(pid), ("T", "t"))
                s.sendline("fg")
                deadline = time.monotonic() + 10
                while s.state(pid) in ("T", "t") and time.monotonic() < deadline:
                    time.sleep(0.01)
                s.wait_raw()
                s.send("k")
                self.assertEqual(s.job_status(), status)
                self.assertEqual(len(s.calls("PRL_Release_Card")), 1)


class NotATerminal(unittest.TestCase):
    def test_the_first_key_read_ends_the_program(self):
        # The answers come from a file; kb_hit and getch then find no
        # terminal and end the program on the spot, the card not released.
        cases = [
            ("di-read-ports", "5\n0\n", "P1C input"),
            ("ao-single-value", "5\n0\n1.5\n", "Output Voltage : 1.500000 V (0x932)"),
            ("ai-scan-poll", "1\n0\n", "press and hold ANY key"),
        ]
        for program, answers, shown in cases:
            with self.subTest(program=program), \
                    Session(program, files={"answers.txt": answers},
                            stdin_file="answers.txt") as s:
                s.expect(shown)
                s.expect("ioctl: Inappropriate ioctl for device")
                self.assertEqual(s.wait_exit(), 1)
                self.assertNotIn("PRL_Release_Card", s.calls())

    def test_end_of_the_answers_file(self):
        # No card number: a value never read is not used.
        with Session("do-write-ports", files={"answers.txt": "5\n"},
                     stdin_file="answers.txt") as s:
            self.assertEqual(s.wait_exit(), 4)
            self.assertTrue(s.output().endswith("Please input a card number: EOF error!"))
            self.assertEqual(s.calls(), [])


class ExitPause(unittest.TestCase):
    def test_an_enter_pause_waits_for_an_enter_typed_after_it(self):
        # The line ends after the earlier answers do not end it, nor do keys
        # without an ENTER.
        with Session("ai-ext-post-dbuf", config="time_scale = 10\n") as s:
            s.expect("Card Type: (0) Kestrel or (1) Lapwing ? ")
            s.sendline("0")
            s.expect("Please input a card number: ")
            s.sendline("0")
            s.expect("Yes(1) or No(0)? ")
            s.sendline("0")
            s.expect("Data count : ")
            s.key("x", until="input data.")
            s.expect("\r\nPress ENTER to exit the program. ")
            s.send("ab")
            time.sleep(0.3)
            self.assertTrue(s.child.isalive())
            s.sendline("")
            self.assertEqual(s.wait_exit(), 0)


class EndOfInput(unittest.TestCase):
    def test_end_of_input_inside_getch(self):
        with Session("ao-single-value") as s:
            s.expect("Please select a card type: ")
            s.sendline("2")
            s.expect("Please input a card number: ")
            s.sendline("0")
            s.expect("]:")
            s.sendline("1")
            s.expect("press (C)ontinue or Quit :")
            s.end_of_input()
            self.assertEqual(s.wait_exit(), 4)
            self.assertTrue(s.output().endswith("press (C)ontinue or Quit :EOF error!"))
            self.assertNotIn("PRL_Release_Card", s.calls())


if __name__ == "__main__":
    unittest.main()
