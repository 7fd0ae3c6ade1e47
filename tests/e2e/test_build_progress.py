"""The quiet build: tools/build-progress (behind make, make check, make run
and make docs) on a small CMake project of two programs, one of which does
not compile, for each generator a build directory may have been made with."""

import os
import shutil
import subprocess
import tempfile
import unittest

import pexpect

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "tools", "build-progress")

PROJECT = {
    "CMakeLists.txt": "cmake_minimum_required(VERSION 3.20)\nproject(p C)\n"
                      "foreach(n 1 2 3 4)\n  add_executable(good${n} good.c)\nendforeach()\n"
                      "add_executable(bad bad.c)\n",
    "good.c": "int main(void) { return 0; }\n",
    "bad.c": "int main(void) { return undeclared_name; }\n",
}
GENERATORS = ["Unix Makefiles"] + (["Ninja"] if shutil.which("ninja") else [])
NOISE = ("Entering directory", "Leaving directory", "Built target", "Scanning dependencies",
         "no work to do", "-- ")


class BuildProgress(unittest.TestCase):
    def project(self, generator):
        top = tempfile.mkdtemp(prefix="prlio-build-progress-")
        self.addCleanup(shutil.rmtree, top, ignore_errors=True)
        for name, text in PROJECT.items():
            with open(os.path.join(top, name), "w") as f:
                f.write(text)
        build = os.path.join(top, "build")
        subprocess.run(["cmake", "-S", top, "-B", build, "-G", generator],
                       check=True, capture_output=True, timeout=120)
        return build

    def on_terminal(self, build, *args):
        child = pexpect.spawn(SCRIPT, [build, "-j", "2", *args], encoding="utf-8",
                              dimensions=(24, 80), timeout=120,
                              env={"PATH": os.environ["PATH"], "TERM": "xterm", "LANG": "C"})
        child.expect(pexpect.EOF)
        child.close()
        return child.before, child.exitstatus

    def test_one_line_of_progress_and_errors_in_full(self):
        for generator in GENERATORS:
            with self.subTest(generator=generator):
                build = self.project(generator)
                # A build that works shows nothing but the line it writes over.
                shown, status = self.on_terminal(build, "--target", "good1", "good2", "good3")
                self.assertEqual(status, 0)
                self.assertNotIn("\n", shown)
                self.assertGreaterEqual(shown.count("\r\033[K"), 3)
                self.assertTrue(shown.endswith("\r\033[K"), repr(shown[-40:]))
                self.assertTrue(all(len(step) < 80 for step in shown.split("\r\033[K")))
                for noise in NOISE:
                    self.assertNotIn(noise, shown)
                # Nothing left to build: nothing said.
                shown, status = self.on_terminal(build, "--target", "good1")
                self.assertEqual((shown.replace("\r\033[K", ""), status), ("", 0))
                # The compiler's message in full, the build's failure kept.
                shown, status = self.on_terminal(build)
                self.assertNotEqual(status, 0)
                # (in either compiler's words)
                message = [l for l in shown.split("\n") if "bad.c:1:" in l and "error" in l]
                self.assertEqual(len(message), 1, shown)
                self.assertIn("undeclared", message[0])
                self.assertIn("return undeclared_name;", shown)
                for noise in NOISE:
                    self.assertNotIn(noise, shown)

    def test_into_a_log_every_step_keeps_its_line(self):
        for generator in GENERATORS:
            with self.subTest(generator=generator):
                build = self.project(generator)
                r = subprocess.run([SCRIPT, build, "--target", "good1", "good2"],
                                   capture_output=True, text=True, timeout=120)
                self.assertEqual(r.returncode, 0, r.stdout)
                steps = r.stdout.splitlines()
                self.assertGreaterEqual(len(steps), 4)  # compile and link, twice
                self.assertTrue(all("Building" in s or "Linking" in s for s in steps), steps)
                self.assertNotIn("\033", r.stdout)
