"""make run as a newcomer meets it: tools/run-program in a terminal of 24
rows and 80 columns, choosing programs by number, name or part of a name,
and what it says once the program has ended."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import pexpect

from harness import BUILD, clean_env

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "tools", "run-program")
PROMPT = "Program (number, name or part of it; ? shows what they do; ENTER leaves): "


class RunProgram(unittest.TestCase):
    def setUp(self):
        # A build directory of its own (the programs and the library of the
        # real one), so that the scratch directory run/ is this test's.
        self.build = tempfile.mkdtemp(prefix="prlio-run-program-")
        self.addCleanup(shutil.rmtree, self.build, ignore_errors=True)
        shutil.copy(os.path.join(BUILD, "programs.txt"), self.build)
        for d in ("bin", "lib"):
            os.symlink(os.path.abspath(os.path.join(BUILD, d)), os.path.join(self.build, d))
        self.env = clean_env(self.build, HOME=self.build, TERM="dumb", PAGER="cat")

    def spawn(self, *args):
        child = pexpect.spawn(SCRIPT, [self.build, *args], env=self.env, encoding="utf-8",
                              dimensions=(24, 80), timeout=20)
        self.addCleanup(child.terminate, force=True)
        return child

    def finish(self, child):
        child.expect(pexpect.EOF)
        child.close()
        return child.exitstatus

    def report(self, child):
        """What the script wrote from now to its end, its line breaks (the
        report is wrapped to 80 columns) taken as blanks; and its status."""
        status = self.finish(child)
        return " ".join(child.before.split()), status

    def test_the_list_fits_a_screen_of_24_rows_and_80_columns(self):
        child = self.spawn()
        child.expect_exact(PROMPT)
        # The last of these rows is the one the prompt stands in.
        shown = child.before.replace("\r\n", "\n").split("\n")
        self.assertLessEqual(len(shown), 24)
        self.assertLessEqual(max(len(line) for line in shown[:-1] + [PROMPT]), 80)
        numbers = [int(n) for n in re.findall(r"(?:^|\s)(\d+) [a-z]", child.before)]
        self.assertEqual(sorted(numbers), list(range(1, 58)))
        self.assertIn(" 6 ai-single-read", child.before)
        # ? lists what each program shows; the columns come back after it.
        child.sendline("?")
        child.expect_exact("Reads input channel 0 of a Kestrel/Lapwing")
        child.expect_exact(PROMPT)
        self.assertIn(" 6 ai-single-read", child.before)
        child.sendline("?calibrate")
        child.expect_exact(PROMPT)
        self.assertIn("Runs the auto-calibration of a Fulmar card", child.before)
        self.assertNotIn("ai-single-read", child.before)
        child.sendline("")
        self.assertEqual(self.finish(child), 0)

    def test_names_that_do_not_choose_one_program(self):
        for answer, message in (
                ("single", "'single' fits 2 programs; did you mean ai-single-read, "
                           "ao-single-value?"),
                ("ai-singel-read", "No program 'ai-singel-read'; did you mean ai-single-read?"),
                ("countr", "No program 'countr'; did you mean fulmar-counter-modes?"),
                ("Blok-File", "No program 'Blok-File'; did you mean fulmar-ai-block-file or "
                              "gannet-ai-block-file?"),
                ("58", "No program number 58: the numbers go from 1 to 57."),
                ("zzzz", "No program 'zzzz'."),
        ):
            with self.subTest(answer=answer):
                r = subprocess.run([SCRIPT, self.build, answer], env=self.env,
                                   capture_output=True, text=True, timeout=20)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.splitlines()[0], message)
                self.assertFalse(os.path.exists(os.path.join(self.build, "run")))

    def test_a_program_chosen_by_a_part_of_its_name_and_its_end(self):
        # Case-free, a prefix, a substring, words; the prompt asks again
        # after an answer that fits several programs.
        child = self.spawn()
        child.expect_exact(PROMPT)
        child.sendline("Single")
        child.expect_exact("'Single' fits 2 programs; did you mean ai-single-read, "
                           "ao-single-value?")
        child.expect_exact(PROMPT)
        child.sendline("AO-SINGLE-V")
        child.expect_exact(f"Running ao-single-value in {self.build}/run/")
        child.expect_exact("Please select a card type: ")
        child.sendline("5")
        child.expect_exact("Please input a card number: ")
        child.sendline("0")
        child.expect_exact("Please input output Voltage value")
        child.sendeof()
        child.expect_exact("EOF error!")
        # The report comes after everything the program wrote (its screen
        # clear included), and make run ends 0 however the program ended.
        said, status = self.report(child)
        self.assertEqual(said, "ao-single-value ended with exit status 4 (exit(4)): end of "
                         'input at a key read or at a prompt ("EOF error!"). It wrote no file '
                         f"(it ran in {self.build}/run/).")
        self.assertEqual(status, 0)

    def test_the_files_a_program_wrote_are_named(self):
        for answer in ("9", "fulmar block"):
            with self.subTest(answer=answer):
                child = self.spawn(answer)
                child.expect_exact("Please input a card number: ")
                child.sendline("0")
                child.expect_exact("Press any key to exit the program. ")
                child.send("x")
                said, status = self.report(child)
                self.assertTrue(said.startswith(
                    "fulmar-ai-block-file ended with exit status 0 (return 0): the program ran "
                    "to its end"), said)
                self.assertTrue(said.endswith(f"Its files are in {self.build}/run/: Fulmard.dat."),
                                said)
                self.assertEqual(status, 0)
                self.assertTrue(os.path.exists(os.path.join(self.build, "run", "Fulmard.dat")))
