"""Control of the simulated card from a test in the same process: the calls
of ``prlio/sim.h``.

    import prlio, prlio.sim
    prlio.sim.configure({"signal": [{"channel": 0, "shape": "dc", "offset": 2.5}]})
    with prlio.Card("Fulmar", 0) as card:
        card.ai_v_read_channel(0)            # 2.5
        prlio.sim.set_signal(channel=0, shape="dc", offset=-1.0)
        card.ai_v_read_channel(0)            # -1.0
    assert prlio.sim.expectations().met
    prlio.sim.reset()

Only the simulated card has these calls: importing this module with a
driver library for real cards loaded raises ``ImportError`` saying so.

A call the library refuses raises ``prlio.sim.SimError`` (a ``prlio.Error``
with the library's one-line reason as ``.reason``).
"""

from __future__ import annotations

import ctypes
import json
import math
import re
from dataclasses import dataclass, field
from typing import Any, Mapping, Optional, Union

from . import Error, STATUSES, lib

# The calls of sim.h: result type and argument types.
_CALLS = {
    "PRLSIM_Configure": (ctypes.c_int16, [ctypes.c_char_p]),
    "PRLSIM_Reset": (ctypes.c_int16, []),
    "PRLSIM_ReleaseAll": (ctypes.c_int16, []),
    "PRLSIM_SetSignal": (ctypes.c_int16, [ctypes.c_char_p]),
    "PRLSIM_ArmFault": (ctypes.c_int16, [ctypes.c_char_p, ctypes.c_int16, ctypes.c_uint32,
                                         ctypes.c_uint32]),
    "PRLSIM_ClearFaults": (ctypes.c_int16, []),
    "PRLSIM_Now": (ctypes.c_int16, [ctypes.POINTER(ctypes.c_double)]),
    "PRLSIM_Advance": (ctypes.c_int16, [ctypes.c_double]),
    "PRLSIM_Expectations": (ctypes.c_int16, [ctypes.POINTER(ctypes.c_uint32), ctypes.c_char_p,
                                             ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]),
    "PRLSIM_LastError": (ctypes.c_char_p, []),
}


def _bind(dll: Any, path: Optional[str]) -> Any:
    """The control calls of the loaded library, typed; ImportError when it
    has none (a driver library)."""
    missing = [name for name in _CALLS if not hasattr(dll, name)]
    if missing:
        raise ImportError(
            "prlio.sim: the card library %s has no simulation control calls (%s ...): it is "
            "not the simulated card, and a driver library for real cards cannot be controlled "
            "from a test" % (path or "loaded", missing[0]))
    for name, (restype, argtypes) in _CALLS.items():
        fn = getattr(dll, name)
        fn.restype, fn.argtypes = restype, argtypes
    return dll


try:
    _dll = _bind(lib.load(), lib.path)
except OSError as e:  # no library at all
    raise ImportError("prlio.sim: %s" % e) from e


class SimError(Error):
    """A control call was refused; ``.reason`` is the library's line."""

    def __init__(self, status: int, call: str, reason: str):
        super().__init__(status, call)
        self.reason: str = reason
        if reason:
            self.args = ("%s: %s" % (self.args[0], reason),)


def _check(status: int, call: str) -> None:
    if status < 0:
        reason = (_dll.PRLSIM_LastError() or b"").decode(errors="replace")
        # The library's line without what the exception says already.
        reason = re.sub(r"^prlio: (%s: )?" % call, "", reason)
        raise SimError(status, call, reason)


# ---------------------------------------------------------------------------
# Configurations from dictionaries: TOML text as the library reads it.

def _value(v: Any) -> str:
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if math.isnan(v):
            return "nan"
        if math.isinf(v):
            return "inf" if v > 0 else "-inf"
        return repr(v)
    if isinstance(v, str):
        return json.dumps(v)  # its escapes are TOML's too
    if isinstance(v, Mapping):
        return "{ " + ", ".join("%s = %s" % (_key(k), _value(x)) for k, x in v.items()) + " }"
    if isinstance(v, (list, tuple)):
        return "[" + ", ".join(_value(x) for x in v) + "]"
    raise TypeError("no TOML form for %r" % (v,))


def _key(k: Any) -> str:
    k = str(k)
    return k if k and all(c.isalnum() or c in "_-" for c in k) and k.isascii() else json.dumps(k)


def toml_text(config: Mapping[str, Any]) -> str:
    """The TOML text of a configuration given as a dict: plain keys first,
    then tables (``"trigger": {...}``) and lists of tables (``"signal":
    [{...}, ...]``), one entry a section, so that the library's messages
    point at lines of their own."""
    plain, tables, arrays = [], [], []
    for k, v in config.items():
        if isinstance(v, Mapping):
            tables.append((k, v))
        elif isinstance(v, (list, tuple)) and v and all(isinstance(x, Mapping) for x in v):
            arrays.append((k, v))
        else:
            plain.append("%s = %s" % (_key(k), _value(v)))
    lines = plain
    for k, v in tables:
        lines += ["[%s]" % _key(k)] + ["%s = %s" % (_key(a), _value(b)) for a, b in v.items()]
    for k, entries in arrays:
        for entry in entries:
            lines += ["[[%s]]" % _key(k)] + ["%s = %s" % (_key(a), _value(b)) for a, b in entry.items()]
    return "\n".join(lines) + "\n"


def _text(config: Union[str, Mapping[str, Any], None], what: str) -> bytes:
    if config is None:
        return b""
    if isinstance(config, Mapping):
        return toml_text(config).encode()
    if isinstance(config, str):
        return config.encode()
    raise TypeError("%s takes a TOML text or a dict (got %s)" % (what, type(config).__name__))


# ---------------------------------------------------------------------------
# The calls.

def configure(config: Union[str, Mapping[str, Any], None] = None) -> None:
    """Loads a configuration (TOML text, or a dict of the same keys; nothing
    for the defaults) in place of the one in force, while no card is
    registered.  Raises ``SimError`` (``PRL_ERR_BUSY``) while one is, and
    (``PRL_ERR_CONFIG``) for a configuration with a problem, which then
    holds as a bad file would: every registration fails until the next good
    one or ``reset()``."""
    _check(_dll.PRLSIM_Configure(_text(config, "configure")), "PRLSIM_Configure")


def reset() -> None:
    """Goes back to the environment's configuration (``PRLIO_SIM_CONFIG``,
    read again), while no card is registered."""
    _check(_dll.PRLSIM_Reset(), "PRLSIM_Reset")


def release_all() -> None:
    """Releases every card registered, whoever registered it.  A
    ``prlio.Card`` still open then has a released handle: close it first."""
    _check(_dll.PRLSIM_ReleaseAll(), "PRLSIM_ReleaseAll")


def set_signal(rule: Union[str, Mapping[str, Any], None] = None, **keys: Any) -> None:
    """Sets what analog inputs see, as one ``[[signal]]`` entry: a TOML text
    of its keys, a dict, or the keys themselves
    (``set_signal(model="Fulmar", channel=0, shape="dc", offset=2.5)``).  It
    reaches the cards registered now, from this moment on, and every later
    registration, until the next ``configure()`` or ``reset()``."""
    if rule is not None and keys:
        raise TypeError("set_signal takes a rule or keys, not both")
    _check(_dll.PRLSIM_SetSignal(_text(rule if rule is not None else keys, "set_signal")),
           "PRLSIM_SetSignal")


def _status_code(status: Union[int, str]) -> int:
    if isinstance(status, str):
        for code, (name, _) in STATUSES.items():
            if name == status:
                return code
        raise ValueError("no status named %r" % status)
    return int(status)


def arm_fault(call: str, status: Union[int, str], skip: int = 0, count: int = 0) -> None:
    """Makes the call ``call`` (a function name of prlio.h) fail with
    ``status`` (a negative status, or its name: ``"PRL_ERR_BUSY"``) after
    ``skip`` calls that succeed, ``count`` times (0: every later call),
    counted from now."""
    code = _status_code(status)
    if not -0x8000 <= code <= 0x7FFF or not 0 <= skip <= 0xFFFFFFFF or not 0 <= count <= 0xFFFFFFFF:
        raise OverflowError("arm_fault: status, skip or count out of range")
    _check(_dll.PRLSIM_ArmFault(call.encode(), code, skip, count), "PRLSIM_ArmFault")


def clear_faults() -> None:
    """Drops every fault rule, the configuration's included."""
    _check(_dll.PRLSIM_ClearFaults(), "PRLSIM_ClearFaults")


def now() -> float:
    """The card's simulated time, in seconds."""
    t = ctypes.c_double()
    _check(_dll.PRLSIM_Now(ctypes.byref(t)), "PRLSIM_Now")
    return t.value


def advance(seconds: float) -> None:
    """Moves simulated time on by ``seconds``.  The real clock cannot be
    moved: there it raises ``SimError`` with ``PRL_ERR_NOT_SUPPORTED``."""
    _check(_dll.PRLSIM_Advance(float(seconds)), "PRLSIM_Advance")


@dataclass
class Expectations:
    """The expectations' verdict so far: ``met`` (also the truth of the
    object) and the lines of those not met, as the library writes them."""

    met: bool
    lines: list[str] = field(default_factory=list)

    def __bool__(self) -> bool:
        return self.met


def expectations() -> Expectations:
    """Whether every expectation of the configuration is met so far."""
    unmet = ctypes.c_uint32()
    length = ctypes.c_size_t()
    size = 4096
    while True:
        buf = ctypes.create_string_buffer(size)
        _check(_dll.PRLSIM_Expectations(ctypes.byref(unmet), buf, size, ctypes.byref(length)),
               "PRLSIM_Expectations")
        if length.value < size:
            break
        size = length.value + 1  # more lines than room: ask again
    lines = buf.value.decode(errors="replace").splitlines()
    return Expectations(unmet.value == 0, lines)
