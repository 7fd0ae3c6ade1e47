"""The Python examples of the docs, run as a reader would run them, against
the simulated card."""

import os
import re
import subprocess
import sys

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "examples", "python")


def run_example(name, tmp_path, config, *args):
    (tmp_path / "sim.toml").write_text(config)
    env = dict(os.environ, PRLIO_SIM_CONFIG=str(tmp_path / "sim.toml"), MPLBACKEND="Agg")
    p = subprocess.run([sys.executable, os.path.join(EXAMPLES, name), *args], env=env, cwd=tmp_path,
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stdout + p.stderr
    return p.stdout


def test_one_second_into_numpy_and_a_picture(tmp_path):
    out = run_example("acquire_plot.py", tmp_path, "time_scale = 10.0\n", str(tmp_path / "a.png"))
    # The 5 V sine of the card's default inputs, sampled where the clock
    # puts the samples.
    m = re.fullmatch(r"10000 samples, (-?[\d.]+) V to (-?[\d.]+) V\n", out)
    assert m and -5.0 <= float(m.group(1)) < -4.9 and 4.9 < float(m.group(2)) <= 5.0, out
    assert (tmp_path / "a.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_double_buffer_with_a_python_callback(tmp_path):
    out = run_example("dbuf_callback.py", tmp_path, 'time_scale = 10.0\n[[signal]]\nshape = "dc"\noffset = 1.5\n')
    assert out == "10 halves, means " + " ".join(["1.500"] * 10) + "\n"


def run_pytest_example(name, tmp_path, edit=None):
    """Runs a pytest example from a copy in `tmp_path` (changed by `edit`,
    a pair of texts), with the package's plugin; gives pytest's status and
    output."""
    with open(os.path.join(EXAMPLES, name)) as f:
        text = f.read()
    if edit:
        assert edit[0] in text
        text = text.replace(*edit)
    (tmp_path / name).write_text(text)
    p = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "prlio.pytest_plugin",
                        "-p", "no:cacheprovider", name], cwd=tmp_path, capture_output=True,
                       text=True, timeout=120)
    return p.returncode, p.stdout + p.stderr


def test_a_control_loop_tested_with_the_fixture(tmp_path):
    status, out = run_pytest_example("test_control_loop.py", tmp_path)
    assert status == 0 and "3 passed" in out, out
    # A loop that stops short of the set point passes its own assertions;
    # the output expectations fail it at teardown.
    status, out = run_pytest_example("test_control_loop.py", tmp_path,
                                     ("within=0.01", "within=0.5"))
    assert status == 1 and "3 passed, 2 errors" in out, out
    assert "expected output 0 on Fulmar 0 to hold 2 V (0.02 V either way) at the end; it held 1.59951 V" \
        in out, out
