"""A pytest plugin for tests of programs that drive the card through
``prlio``: the ``prlio_sim`` fixture sets up a simulated world of the
test's own and checks its expectations.

    def test_output_reads_back(prlio_sim):
        prlio_sim.configure({"wiring": {"ao_to_ai": True},
                             "expect": [{"call": "PRL_AO_VWriteChannel", "count": 1}]})
        with prlio.Card("Fulmar", 0) as card:
            ...

Loaded with ``-p prlio.pytest_plugin``, or by itself where the package is
installed (its entry point).  At the end of each test that uses the
fixture, every card still open is closed and every card still registered
released, the simulation goes back to the environment's configuration, and
the test fails at its teardown when an expectation is not met, with the
lines of those not met, or when a card's callback raised.

Importing this plugin loads no library: a suite run against a driver
library for real cards still loads it, and only a test that asks for
``prlio_sim`` gets the error that the library cannot be controlled.
"""

from __future__ import annotations

import re
from typing import Any, Mapping, Optional, Union

import pytest

DEFAULT_CLOCK: Optional[str] = "virtual"
"""The clock a configuration of the fixture gets when it names none: the
virtual clock, so that a test is as fast as its work and the same every
run; None keeps the library's own default (the real clock)."""


def _with_default_clock(config: Union[str, Mapping[str, Any], None], clock: Optional[str]):
    """The configuration with ``clock`` added where it names no clock (nor
    a ``time_scale``, which belongs to the real clock), and how many lines
    were put in front of its text (for the library's messages, which count
    lines of the text it was given; a dict's text has its plain keys
    first, the clock the first of them)."""
    if clock is None:
        return config, 0
    if config is None:
        return {"clock": clock}, 0
    if isinstance(config, Mapping):
        if "clock" in config or "time_scale" in config:
            return config, 0
        return {"clock": clock, **config}, 1
    import tomllib
    try:
        named = tomllib.loads(config)
        if "clock" in named or "time_scale" in named:
            return config, 0
    except tomllib.TOMLDecodeError:
        return config, 0  # the library says what is wrong, at the right place
    return 'clock = "%s"\n' % clock + config, 1


class PrlioSim:
    """The control of the simulated card for one test (``prlio.sim``'s
    calls), with the fixture's default clock."""

    def __init__(self, sim):
        self._sim = sim
        self._shift = 0  # lines put in front of the last text configured

    def _lines(self, text: str) -> str:
        if not self._shift:
            return text
        return re.sub(r"PRLSIM_Configure:(\d+):",
                      lambda m: "PRLSIM_Configure:%d:" % (int(m.group(1)) - self._shift), text)

    def configure(self, config: Union[str, Mapping[str, Any], None] = None) -> None:
        """``prlio.sim.configure`` with the fixture's default clock."""
        config, self._shift = _with_default_clock(config, DEFAULT_CLOCK)
        try:
            self._sim.configure(config)
        except self._sim.SimError as e:
            e.reason = self._lines(e.reason)
            e.args = (self._lines(e.args[0]),)
            raise

    def set_signal(self, rule=None, **keys) -> None:
        self._sim.set_signal(rule, **keys)

    def arm_fault(self, call: str, status, skip: int = 0, count: int = 0) -> None:
        self._sim.arm_fault(call, status, skip, count)

    def clear_faults(self) -> None:
        self._sim.clear_faults()

    def now(self) -> float:
        return self._sim.now()

    def advance(self, seconds: float) -> None:
        self._sim.advance(seconds)

    def expectations(self):
        verdict = self._sim.expectations()
        verdict.lines = [self._lines(line) for line in verdict.lines]
        return verdict


@pytest.fixture
def prlio_sim():
    """The simulated card under the test's control: ``configure``,
    ``set_signal``, ``arm_fault``, ``clear_faults``, ``now``, ``advance``,
    ``expectations``; cleaned up and checked at teardown."""
    import prlio
    from prlio import sim

    control = PrlioSim(sim)
    yield control
    verdict = control.expectations()
    problems = []
    for error in prlio.close_open_cards():
        problems.append("a card's callback raised: %r" % (error,))
    sim.release_all()
    sim.reset()
    if not verdict.met:
        problems[:0] = ["%d expectation(s) not met:" % len(verdict.lines)] + verdict.lines
    if problems:
        pytest.fail("\n".join(problems), pytrace=False)
