"""prlio.sim, the control of the simulated card from a test, and the
prlio_sim fixture: every call of prlio/sim.h bound, configurations from text
and dicts, signals, faults, the time, the expectations' verdict, a driver
library refused, and tests kept apart from each other by the fixture."""

import os
import re
import subprocess
import sys
import textwrap

import pytest

import prlio
import prlio.sim

HERE = os.path.dirname(os.path.abspath(__file__))
SIM_H = os.path.join(HERE, "..", "..", "prlio", "sim.h")


def test_every_call_of_sim_h_is_bound():
    with open(SIM_H, encoding="utf-8") as f:
        text = re.sub(r"/\*.*?\*/", "", f.read(), flags=re.S)
    declared = set(re.findall(r"^[\w ]+\*?\s*(PRLSIM_\w+)\s*\(", text, flags=re.M))
    assert len(declared) >= 9
    assert declared == set(prlio.sim._CALLS)


def test_a_dict_and_a_text_give_the_same_world(prlio_sim):
    as_dict = {"claims": "process", "wiring": {"ao_to_ai": False},
               "card": [{"model": "Gannet", "number": 2}],
               "signal": [{"channel": 1, "shape": "dc", "offset": -3.25},
                          {"channel": 2, "shape": "dc", "offset": 0.5}]}
    text = prlio.sim.toml_text(as_dict)
    for config in (as_dict, text):
        prlio_sim.configure(config)
        with pytest.raises(prlio.Error) as e:
            prlio.Card("Gannet", 0)
        assert e.value.name == "PRL_ERR_NO_CARD"
        with prlio.Card("Gannet", 2) as card:
            assert card.ai_v_read_channel(1) == pytest.approx(-3.25, abs=1e-3)
            assert card.ai_v_read_channel(2) == pytest.approx(0.5, abs=1e-3)


@pytest.mark.parametrize("config, status, reason", [
    ("time_scale = 0\n", "PRL_ERR_CONFIG",
     "PRLSIM_Configure:1:14: 'time_scale' must be a number from 0.001 to 10000 (got 0)"),
    ({"signal": [{"shape": "round"}]}, "PRL_ERR_CONFIG", "PRLSIM_Configure:2:9: unknown shape 'round'"),
    ("[wiring\n", "PRL_ERR_CONFIG", "PRLSIM_Configure:1:"),
])
def test_a_bad_configuration_is_refused_and_holds_until_the_next(prlio_sim, config, status, reason,
                                                                   capfd):
    with pytest.raises(prlio.sim.SimError) as e:
        prlio_sim.configure(config)
    assert e.value.name == status and e.value.reason.startswith(reason), e.value.reason
    # Also written on standard error, by the library, at the place in the
    # text it was given (the fixture's clock line counted).
    assert reason.split(": ", 1)[-1] in capfd.readouterr().err
    with pytest.raises(prlio.Error) as e:
        prlio.Card("Fulmar", 0)
    assert e.value.name == "PRL_ERR_CONFIG"


def test_a_configuration_while_a_card_is_registered_is_refused(prlio_sim):
    prlio_sim.configure({"claims": "process"})
    with prlio.Card("Fulmar", 0):
        with pytest.raises(prlio.sim.SimError) as e:
            prlio_sim.configure({"signal": [{"shape": "dc"}]})
        assert e.value.name == "PRL_ERR_BUSY" and "release every card" in e.value.reason
    prlio_sim.configure({"signal": [{"shape": "dc"}]})


def test_a_signal_set_reaches_the_card_registered_and_later_ones(prlio_sim):
    prlio_sim.configure({"claims": "process"})
    with prlio.Card("Fulmar", 0) as card:
        prlio_sim.set_signal(model="Fulmar", channel=3, shape="dc", offset=4.0)
        assert card.ai_v_read_channel(3) == pytest.approx(4.0, abs=1e-3)
        prlio_sim.set_signal('channel = 3\nshape = "dc"\noffset = -4.0')
        assert card.ai_v_read_channel(3) == pytest.approx(-4.0, abs=1e-3)
        with pytest.raises(prlio.sim.SimError) as e:
            prlio_sim.set_signal(channel=16, shape="dc")
        assert "PRLSIM_SetSignal:1:11: 'channel' in [[signal]] must be an integer from 0 to 15" \
            in e.value.reason
    with prlio.Card("Fulmar", 1) as card:
        assert card.ai_v_read_channel(3) == pytest.approx(-4.0, abs=1e-3)


def test_a_fault_armed_by_name_fails_its_call_and_cleared_is_gone(prlio_sim):
    prlio_sim.configure({"claims": "process"})
    with prlio.Card("Fulmar", 0) as card:
        prlio_sim.arm_fault("PRL_AI_VReadChannel", "PRL_ERR_TIMEOUT", skip=1, count=1)
        card.ai_v_read_channel(0)
        with pytest.raises(prlio.Error) as e:
            card.ai_v_read_channel(0)
        assert (e.value.name, e.value.call) == ("PRL_ERR_TIMEOUT", "PRL_AI_VReadChannel")
        card.ai_v_read_channel(0)
        prlio_sim.arm_fault("PRL_AI_VReadChannel", -13)
        prlio_sim.clear_faults()
        card.ai_v_read_channel(0)
    with pytest.raises(prlio.sim.SimError) as e:
        prlio_sim.arm_fault("PRL_AI_VReadChanel", -13)
    assert e.value.name == "PRL_ERR_INVALID_ARGUMENT" and "closest: PRL_AI_VReadChannel" in e.value.reason
    with pytest.raises(ValueError):
        prlio_sim.arm_fault("PRL_AI_VReadChannel", "PRL_ERR_NOTHING")


def test_the_real_clock_runs_and_cannot_be_moved(prlio_sim):
    prlio_sim.configure({"claims": "process", "time_scale": 100.0})
    with prlio.Card("Fulmar", 0):  # the time scale holds from the registration on
        t0 = prlio_sim.now()
        subprocess.run(["sleep", "0.02"])
        assert prlio_sim.now() - t0 >= 1.0
    with pytest.raises(prlio.sim.SimError) as e:
        prlio_sim.advance(0.5)
    assert e.value.name == "PRL_ERR_NOT_SUPPORTED"
    with pytest.raises(prlio.sim.SimError) as e:
        prlio_sim.advance(float("nan"))
    assert e.value.name == "PRL_ERR_INVALID_ARGUMENT"


def test_the_verdict_so_far_and_its_lines(prlio_sim):
    prlio_sim.configure('claims = "process"\n'
                        '[[expect]]\ncall = "PRL_AO_VWriteChannel"\nargs = ["*", 1, [1.9, 2.1]]\ncount = 1\n')
    with prlio.Card("Fulmar", 0) as card:
        verdict = prlio_sim.expectations()
        assert not verdict and verdict.lines == [
            "prlio: PRLSIM_Configure:2:1: expected PRL_AO_VWriteChannel(*, 1, [1.9, 2.1], ...) "
            "exactly once; it was not called"]
        card.ao_v_write_channel(1, 2.0)
        assert prlio_sim.expectations() == prlio.sim.Expectations(True, [])
        card.ao_v_write_channel(1, 2.05)
        assert "it was called 2 times" in prlio_sim.expectations().lines[0]
    prlio_sim.configure({"claims": "process"})  # the old expectations dropped


def test_a_driver_library_has_no_control_and_says_so():
    code = textwrap.dedent("""
        import prlio
        prlio.lib.load = lambda: type("Driver", (), {"PRL_Register_Card": None})()
        prlio.lib.path = "/opt/vendor/libprlio.so.1"
        import prlio.pytest_plugin  # the plugin itself loads nothing
        import prlio.sim
    """)
    p = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert p.returncode == 1
    assert "ImportError: prlio.sim: the card library /opt/vendor/libprlio.so.1 has no simulation " \
           "control calls" in p.stderr, p.stderr


ISOLATION = '''
import prlio
import pytest

def test_a_leaves_a_changed_world_behind(prlio_sim):
    prlio_sim.configure({"signal": [{"shape": "dc", "offset": 3.0}]})
    prlio_sim.set_signal(channel=1, shape="dc", offset=-2.0)
    prlio_sim.arm_fault("PRL_AI_ReadChannel", "PRL_ERR_BUSY")
    card = prlio.Card("Fulmar", 0)                       # left open
    assert prlio.lib.PRL_Register_Card(prlio.CARD_GANNET, 0) >= 0   # not even a Card

def test_b_finds_the_environment_s_world(prlio_sim):
    with prlio.Card("Fulmar", 0) as card, prlio.Card("Gannet", 0):
        card.ai_read_channel(0)                          # no fault
        values = {round(card.ai_v_read_channel(ch), 1) for ch in (0, 1) for _ in range(20)}
        assert len(values) > 2                           # the default sine, not dc

def test_c_unmet_expectations_fail_at_teardown(prlio_sim):
    prlio_sim.configure("""claims = "process"
[[expect]]
call = "PRL_AO_WriteChannel"
count = 1
""")
    with prlio.Card("Fulmar", 0) as card:
        card.ao_write_channel(0, 2048)
        card.ao_write_channel(0, 2049)

def test_d_a_callback_that_raised_fails_at_teardown(prlio_sim):
    prlio_sim.configure({"time_scale": 10.0})
    card = prlio.Card("Fulmar", 0)
    card.ai_event_call_back_ex(prlio.EVT_INSTALL, prlio.AI_EVT_DBHALF, lambda e, a: 1 / 0, None)
    card.callback_errors.append(ZeroDivisionError("as a callback would"))
'''


def test_the_fixture_keeps_tests_apart_and_fails_them_at_teardown(pytester):
    pytester.makepyfile(test_world=ISOLATION)
    result = pytester.runpytest_subprocess("-p", "prlio.pytest_plugin", "-p", "no:cacheprovider")
    result.assert_outcomes(passed=4, errors=2)
    out = result.stdout.str()
    assert "ERROR at teardown of test_c_unmet_expectations_fail_at_teardown" in out
    assert "1 expectation(s) not met:" in out
    assert "prlio: PRLSIM_Configure:2:1: expected PRL_AO_WriteChannel exactly once; " \
           "it was called 2 times" in out
    assert "ERROR at teardown of test_d_a_callback_that_raised_fails_at_teardown" in out
    assert "a card's callback raised: CallbackError" in out


@pytest.mark.parametrize("config, clock, result, shift", [
    ({"seed": 2}, None, {"seed": 2}, 0),
    ({"seed": 2}, "virtual", {"clock": "virtual", "seed": 2}, 1),
    ({"time_scale": 10.0}, "virtual", {"time_scale": 10.0}, 0),
    ("time_scale = 10.0\n", "virtual", "time_scale = 10.0\n", 0),
    ({"clock": "real"}, "virtual", {"clock": "real"}, 0),
    ("seed = 2\n", "virtual", 'clock = "virtual"\nseed = 2\n', 1),
    ('clock = "real"\n', "virtual", 'clock = "real"\n', 0),
    ("[broken\n", "virtual", "[broken\n", 0),
])
def test_the_fixture_s_default_clock(config, clock, result, shift):
    from prlio.pytest_plugin import _with_default_clock
    assert _with_default_clock(config, clock) == (result, shift)


def test_the_virtual_clock_moves_on_when_told_and_callbacks_keep_up(prlio_sim):
    import numpy as np
    prlio_sim.configure({"claims": "process"})  # the fixture's default: the virtual clock
    halves = []
    with prlio.Card("Fulmar", 0) as card:
        card.ai_config(0, 0, 0, 0, 0, 1)
        card.ai_async_dbl_buffer_mode(1)
        for _ in range(2):
            card.ai_cont_buffer_setup(np.zeros(1000, np.int16))

        def on_half(event, arg):
            ready, stopped = card.ai_async_dbl_buffer_half_ready()
            if ready:
                halves.append(event)
                card.ai_async_dbl_buffer_handled()

        card.ai_event_call_back_ex(prlio.EVT_INSTALL, prlio.AI_EVT_DBHALF, on_half)
        card.ai_cont_read_channel(0, 0, 1000, 400, 400, prlio.ASYNCH_OP)  # 10 ms a half
        t0 = prlio_sim.now()
        prlio_sim.advance(1.0)
        t1 = prlio_sim.now()
        assert t1 - t0 >= 1.0  # (the idle mover may add to it, if the test is held up)
        # Every half of the second came, each handled before the next.
        assert len(halves) >= 100
        assert card.ai_async_dbl_buffer_overrun(prlio.DB_OVERRUN_QUERY) == 0
        card.ai_async_clear()
