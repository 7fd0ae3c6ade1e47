"""A pytest file for a small control loop: it drives analog output 0 of a
Fulmar card until analog input 0 reads the set point.  In the test, the
simulated card wires each output to the input of the same number
(ao_to_ai), and an expectation says what the output must hold at the end.

    python3 -m pytest -p prlio.pytest_plugin test_control_loop.py

(-p is not needed where the prlio package is installed.)"""

import prlio
import pytest

GAIN = 0.8  # share of the error corrected in each step


def settle(card, set_point, steps=20, within=0.01):
    """Moves output 0 until input 0 reads `set_point` volts (to `within`);
    gives the steps taken."""
    out = 0.0
    for step in range(1, steps + 1):
        error = set_point - card.ai_v_read_channel(0)
        if abs(error) <= within:
            return step
        out += GAIN * error
        card.ao_v_write_channel(0, out)
    raise RuntimeError("input 0 did not settle at %g V" % set_point)


@pytest.mark.parametrize("set_point", [2.0, -7.5])
def test_the_loop_settles_on_the_set_point(prlio_sim, set_point):
    prlio_sim.configure({
        "claims": "process",
        "wiring": {"ao_to_ai": True},
        # What the output must hold when the test ends, and how often the
        # loop may write it.
        "expect": [
            {"output": {"model": "Fulmar", "number": 0, "channel": 0},
             "level": set_point, "tolerance": 0.02},
            {"call": "PRL_AO_VWriteChannel", "args": ["*", 0], "min_count": 1, "max_count": 10},
        ],
    })
    with prlio.Card("Fulmar", 0) as card:
        card.ai_ch_config(0, prlio.AI_RANGE_BIP_10V)
        assert settle(card, set_point) <= 10


def test_a_stuck_output_is_reported(prlio_sim):
    # The output call fails from the first write on: the loop gives up.
    prlio_sim.configure({"claims": "process", "wiring": {"ao_to_ai": True}})
    prlio_sim.arm_fault("PRL_AO_VWriteChannel", "PRL_ERR_TIMEOUT")
    with prlio.Card("Fulmar", 0) as card:
        with pytest.raises(prlio.Error) as e:
            settle(card, 2.0)
        assert e.value.name == "PRL_ERR_TIMEOUT"
