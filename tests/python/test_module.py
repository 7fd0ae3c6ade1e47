"""The Python module prlio against the simulated card: its names against
prlio.h, statuses as exceptions, argument and buffer checks, buffer
lifetimes and callbacks.

The library reads its configuration once per process, so every scenario with
a configuration of its own runs in a child interpreter (run())."""

import ctypes
import inspect
import os
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import prlio

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = os.path.join(HERE, "..", "..", "prlio", "prlio.h")


def header_text():
    with open(HEADER, encoding="utf-8") as f:
        return f.read()


def run(code, config="", tmp_path=None, expect_status=0):
    """Runs `code` in a child interpreter with the simulated card configured
    by `config` (TOML); returns its standard output and error."""
    env = dict(os.environ)
    if config:
        path = os.path.join(str(tmp_path), "sim.toml")
        with open(path, "w") as f:
            f.write(config)
        env["PRLIO_SIM_CONFIG"] = path
    p = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                       capture_output=True, text=True, timeout=60)
    assert p.returncode == expect_status, p.stdout + p.stderr
    return p.stdout, p.stderr


def test_every_call_of_the_header_is_a_raw_call_and_a_method():
    text = re.sub(r"/\*.*?\*/", "", header_text(), flags=re.S)
    declared = re.findall(r"^PRL_Status\s+(\w+)\s*\(([^)]*)\)", text, flags=re.M)
    assert len(declared) > 50
    for name, params in declared:
        fn = getattr(prlio.lib, name)  # a missing call fails here
        params = [p.strip() for p in params.split(",")]
        assert len(fn.argtypes) == len(params), name
        if params[0] == "uint16_t card":
            method = prlio.CALL_METHODS[name]
            assert method == prlio.snake_name(name)
            assert callable(getattr(prlio.Card, method)), name
            assert getattr(prlio.Card, method).__doc__, name


@pytest.mark.parametrize("c_name, method", [
    ("PRL_AI_ReadChannel", "ai_read_channel"),
    ("PRL_AI_ContBufferSetup", "ai_cont_buffer_setup"),
    ("PRL_AI_VReadChannel", "ai_v_read_channel"),
    ("PRL_AI_AsyncDblBufferHalfReady", "ai_async_dbl_buffer_half_ready"),
    ("PRL_AO_Group_FIFOLoad", "ao_group_fifo_load"),
    ("PRL_AO_Group_WFM_AsyncCheck", "ao_group_wfm_async_check"),
    ("PRL_DB_Auto_Calibration_ALL", "db_auto_calibration_all"),
    ("Fulmar_Acquire_AD_Error", "fulmar_acquire_ad_error"),
    ("PRL_AI_AsyncReTrigNextReady", "ai_async_re_trig_next_ready"),
])
def test_method_names(c_name, method):
    assert prlio.snake_name(c_name) == method
    assert hasattr(prlio.Card, method)


def test_constants_have_the_values_the_c_compiler_gives(tmp_path):
    names = sorted(n for n in dir(prlio) if ("PRL_" + n) in prlio._header.CONSTANTS)
    assert {"CARD_FULMAR", "AI_EVT_DBHALF", "ASYNCH_OP", "ERR_BUSY", "AI_TRGMOD_ABOUT",
            "GCTR_SRC_GATE_PIN"} <= set(names)
    # Every integer macro of the header is there.
    defined = set(re.findall(r"^#define\s+PRL_(\w+)\s+[(\-0-9]", header_text(), flags=re.M))
    assert defined <= set(names)
    src = tmp_path / "values.c"
    src.write_text("#include <stdio.h>\n#include <prlio/prlio.h>\nint main(void) {\n" + "".join(
        '    printf("%%s %%lld\\n", "%s", (long long)(PRL_%s));\n' % (n, n) for n in names) + "    return 0;\n}\n")
    exe = tmp_path / "values"
    subprocess.run(["cc", "-I", os.path.join(HERE, "..", ".."), str(src), "-o", str(exe)], check=True)
    out = subprocess.run([str(exe)], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        name, value = line.split()
        assert getattr(prlio, name) == int(value), name


def test_lists_of_the_header():
    assert prlio.MODELS["Fulmar"] == prlio.CARD_FULMAR and len(prlio.MODELS) == 12
    assert prlio.STATUSES[prlio.ERR_BUSY][0] == "PRL_ERR_BUSY"
    assert prlio.status_name(-13) == "PRL_ERR_BUSY"
    assert prlio.AI_RANGES[prlio.AI_RANGE_BIP_5V][:2] == (5.0, True)


def test_reads_and_outputs():
    with prlio.Card("fulmar", 0) as card:  # a model name in any case
        card.ai_ch_config(0, prlio.AI_RANGE_BIP_10V)
        assert isinstance(card.ai_read_channel(0), int)
        assert -10.0 <= card.ai_v_read_channel(0) <= 10.0
        codes = card.ai_scan_read_channels([0, 1, 2])
        assert codes.dtype == np.int16 and codes.shape == (3,)
        assert card.ao_write_channel(0, 3071) is None
        with pytest.raises(prlio.Error) as e:
            card.ai_async_check()  # nothing started
        assert e.value.name == "PRL_ERR_NOT_RUNNING"
    assert card.handle is None
    card.close()  # a second close does nothing


@pytest.mark.parametrize("status", [-13, -8, -17])
def test_a_negative_status_raises_error_with_its_name_and_call(tmp_path, status):
    out, _ = run("""
        import prlio
        card = prlio.Card(prlio.CARD_FULMAR, 0)
        try:
            card.ai_config(0, 0, 0, 0, 0, 1)
        except prlio.Error as e:
            print(e.status, e.name, e.call)
    """, config='[[fault]]\ncall = "PRL_AI_Config"\nstatus = %d\n' % status, tmp_path=tmp_path)
    assert out.split() == [str(status), prlio.status_name(status), "PRL_AI_Config"]


def test_registration_failures_raise():
    with pytest.raises(prlio.Error) as e:
        prlio.Card("Fulmar", 9)
    assert e.value.call == "PRL_Register_Card" and e.value.name == "PRL_ERR_NO_CARD"
    with pytest.raises(ValueError, match="no model"):
        prlio.Card("Albatross", 0)
    with prlio.Card("Gannet", 1):
        with pytest.raises(prlio.Error) as e:
            prlio.Card("Gannet", 1)
        assert e.value.name == "PRL_ERR_CARD_IN_USE"


def test_arguments_and_buffers_are_checked_before_the_call():
    with prlio.Card("Fulmar", 0) as card:
        with pytest.raises(OverflowError):
            card.ai_ch_config(0x10000, 1)  # would reach the card as channel 0
        with pytest.raises(OverflowError):
            card.ao_write_channel(0, -1)
        with pytest.raises(TypeError):
            card.ai_ch_config(0.5, 1)
        for bad in (np.zeros(8, np.uint16), np.zeros((2, 4), np.int16), np.zeros(16, np.int16)[::2],
                    [0] * 8, np.zeros(8, np.int16).view()[:0:-1]):
            with pytest.raises(TypeError, match="numpy array of int16"):
                card.ai_cont_buffer_setup(bad)
        ro = np.zeros(8, np.int16)
        ro.flags.writeable = False
        with pytest.raises(TypeError, match="writeable"):
            card.ai_cont_buffer_setup(ro)
        with pytest.raises(TypeError, match="uint16"):
            card.ao_cont_buffer_setup(np.zeros(8, np.int16))
        # The count is the array's length.
        assert card.ao_cont_buffer_setup(np.zeros(8, np.uint16)) == 0
        assert card.ao_cont_buffer_setup(np.zeros(8, np.uint16)) == 1


def test_buffers_dropped_by_the_program_stay_alive_while_the_library_may_use_them(tmp_path):
    out, _ = run("""
        import gc, time, weakref
        import numpy as np
        import prlio
        card = prlio.Card("Fulmar", 0)
        card.ai_config(0, 0, 0, 0, 0, 0)
        card.ai_async_dbl_buffer_mode(1)
        refs = []
        for _ in range(2):
            a = np.zeros(2000, np.int16)
            card.ai_cont_buffer_setup(a)
            refs.append(weakref.ref(a))
        del a
        gc.collect()
        card.ai_cont_read_channel(0, 0, 2000, 400, 400, prlio.ASYNCH_OP)
        time.sleep(0.2)
        gc.collect()
        print("running", all(r() is not None for r in refs))
        card.ai_async_clear()
        card.ai_cont_buffer_reset()
        gc.collect()
        print("reset", any(r() is not None for r in refs))
        b = np.zeros(100, np.int16)
        card.ai_cont_buffer_setup(b)
        wb = weakref.ref(b)
        del b
        card.close()
        gc.collect()
        print("released", wb() is not None)
    """, config="time_scale = 10.0\n", tmp_path=tmp_path)
    assert out.split("\n")[:3] == ["running True", "reset False", "released False"]


def test_double_buffer_with_a_python_callback(tmp_path):
    out, _ = run("""
        import time
        import numpy as np
        import prlio
        halves = []
        with prlio.Card("Fulmar", 0) as card:
            card.ai_config(0, 0, 0, 0, 0, 0)
            card.ai_async_dbl_buffer_mode(1)
            a, b = np.zeros(1000, np.int16), np.zeros(1000, np.int16)
            card.ai_cont_buffer_setup(a)
            card.ai_cont_buffer_setup(b)

            def on_half(event, seen):
                ready, stopped = card.ai_async_dbl_buffer_half_ready()
                samples, count = card.ai_get_active_buffer()
                # A view of the program's own buffer, not a copy.
                seen.append((event, ready, count, samples.base is a or samples.base is b,
                             int(samples.min()), int(samples.max())))
                card.ai_async_dbl_buffer_handled()

            card.ai_event_call_back_ex(prlio.EVT_INSTALL, prlio.AI_EVT_DBHALF, on_half, halves)
            card.ai_cont_read_channel(0, 0, 1000, 400, 400, prlio.ASYNCH_OP)
            deadline = time.monotonic() + 20
            while len(halves) < 4 and time.monotonic() < deadline:
                time.sleep(0.01)
            card.ai_event_call_back_ex(prlio.EVT_REMOVE, prlio.AI_EVT_DBHALF, None)
            card.ai_async_clear()
        for h in halves[:4]:
            print(*h)
    """, config='[[signal]]\nshape = "dc"\noffset = 2.0\n', tmp_path=tmp_path)
    lines = out.split("\n")[:4]
    code = round(2.0 * 3276.8)
    assert lines == ["1 1 1000 True %d %d" % (code, code)] * 4


def test_an_exception_in_a_callback_is_printed_and_raised_at_close(tmp_path):
    out, err = run("""
        import time
        import numpy as np
        import prlio
        card = prlio.Card("Fulmar", 0)
        card.ai_config(0, 0, 0, 0, 0, 0)
        card.ai_async_dbl_buffer_mode(1)
        bufs = [np.zeros(1000, np.int16) for _ in range(2)]
        for b in bufs:
            card.ai_cont_buffer_setup(b)
        calls = []

        def on_half(event, arg):
            calls.append(event)
            raise RuntimeError("handler failed at half %d" % len(calls))

        card.ai_event_call_back_ex(prlio.EVT_INSTALL, prlio.AI_EVT_DBHALF, on_half)
        card.ai_cont_read_channel(0, 0, 1000, 400, 400, prlio.ASYNCH_OP)
        while not calls:
            time.sleep(0.01)
        try:
            card.close()
        except prlio.CallbackError as e:
            print("raised", type(e.errors[0]).__name__, card.handle)
    """, config="time_scale = 10.0\n", tmp_path=tmp_path)
    assert out.startswith("raised RuntimeError None")
    assert "Traceback" in err and "handler failed at half 1" in err


def test_version_and_library():
    out = subprocess.run([sys.executable, "-m", "prlio", "--version"], capture_output=True, text=True,
                         check=True).stdout
    assert out == "prlio %s\n" % prlio.__version__
    lib = subprocess.run([sys.executable, "-m", "prlio", "--library"], capture_output=True, text=True,
                         check=True).stdout.strip()
    assert lib.endswith("libprlio.so.1") and os.path.exists(lib)


def test_prlio_library_names_another_library(tmp_path):
    p = subprocess.run([sys.executable, "-c", "import prlio; prlio.Card('Fulmar', 0)"],
                       env=dict(os.environ, PRLIO_LIBRARY=str(tmp_path / "libnone.so.1")),
                       capture_output=True, text=True)
    assert p.returncode == 1 and "cannot load the card library" in p.stderr


def test_the_installed_module_loads_the_installed_library(tmp_path):
    build = os.environ.get("PRLIO_BUILD")
    if not build:
        pytest.skip("PRLIO_BUILD names no build to install")
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        pydir = re.search(r"^PRLIO_PYTHON_INSTALL_DIR:\w+=(.*)$", f.read(), flags=re.M).group(1)
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True, capture_output=True)
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(prefix / pydir)
    out = subprocess.run([sys.executable, "-c", "import prlio; prlio.Card('Fulmar', 0).close(); "
                          "print(prlio.__file__); print(prlio.lib.path)"],
                         env=env, capture_output=True, text=True, check=True).stdout.split()
    assert out[0].startswith(str(prefix)) and os.path.realpath(out[1]).startswith(str(prefix))
    # pytest finds the prlio_sim fixture through the installed package's
    # entry point, with no -p.
    (tmp_path / "test_installed.py").write_text(
        "def test_fixture(prlio_sim):\n    prlio_sim.configure({'claims': 'process'})\n")
    p = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "test_installed.py"],
                       env=env, cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert p.returncode == 0 and "1 passed" in p.stdout, p.stdout + p.stderr
