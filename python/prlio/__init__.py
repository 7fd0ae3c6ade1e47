"""The Petrel card library, prlio, from Python.

    import prlio, numpy as np
    with prlio.Card("Fulmar", 0) as card:
        card.ai_ch_config(0, prlio.AI_RANGE_BIP_10V)
        print(card.ai_v_read_channel(0))

- ``prlio.lib``: every call of prlio.h by its C name, with its exact C
  argument types (ctypes), for those who want the C interface as it is.
- The header's macro constants without their ``PRL_`` prefix
  (``prlio.CARD_FULMAR``, ``prlio.AI_EVT_DBHALF``, ``prlio.ASYNCH_OP``, ...),
  and its lists: ``prlio.MODELS``, ``prlio.STATUSES``, ``prlio.AI_RANGES``.
- ``prlio.Card(model, number)``: a registered card; every call that takes a
  card handle is a method named after the call without ``PRL_``, in snake
  case, with the handle left out.  Out-parameters are returned (a tuple where
  there are several); a negative status raises ``prlio.Error``.

The library is the simulated card of this kit, or a driver library of the
same interface: ``PRLIO_LIBRARY`` names one by its path; otherwise it is
looked for as the programs' dynamic linker would (``LD_LIBRARY_PATH``, the
kit's own library, the system's library path).
"""

from __future__ import annotations

import ctypes
import inspect
import re
import sys
import threading
import traceback
import weakref
from typing import Any, Callable, Optional, Sequence, Union

import numpy as np

from . import _header
from ._library import EventCallback, EventCallbackEx, Library

__version__: str = _header.VERSION

lib: Library = Library()
"""The raw calls of prlio.h, loaded on first use (``prlio.lib.PRL_AI_ReadChannel``)."""

# The header's constants without their prefix.
for _name, _value in _header.CONSTANTS.items():
    globals()[_name[len("PRL_"):]] = _value
del _name, _value

MODELS: dict[str, int] = {row[1]: row[0] for row in _header.LISTS["PRL_CARD_MODELS"]}
"""Card-type code of every model, by the name the programs show."""

STATUSES: dict[int, tuple[str, str]] = {
    row[0]: (row[1], row[2]) for row in _header.LISTS["PRL_STATUS_CODES"]}
"""Name and meaning of every status, by its code."""

AI_RANGES: dict[int, tuple[float, bool, str]] = {
    row[0]: (row[1], bool(row[2]), row[3]) for row in _header.LISTS["PRL_AI_RANGES"]}
"""Full scale in volts, bipolar or not, and name of every input range, by its code."""


def status_name(status: int) -> str:
    """The name of a status (``-13`` gives ``"PRL_ERR_BUSY"``)."""
    return STATUSES.get(status, ("PRL_STATUS_%d" % status, ""))[0]


class Error(Exception):
    """A call of the card library returned a negative status."""

    def __init__(self, status: int, call: str):
        self.status: int = status
        self.name: str = status_name(status)
        self.call: str = call
        meaning = STATUSES.get(status, ("", "unknown status"))[1]
        super().__init__("%s: %d %s (%s)" % (call, status, self.name, meaning))


class CallbackError(Exception):
    """A callback installed through a card raised; ``errors`` holds what it
    raised.  Raised by ``Card.close`` after the release, so that it is never
    lost; every such exception is also printed with its traceback when it
    happens."""

    def __init__(self, errors: list[BaseException]):
        self.errors: list[BaseException] = errors
        super().__init__("%d exception(s) raised in callbacks, the first: %r" % (len(errors), errors[0]))


def snake_name(c_name: str) -> str:
    """The method name of a call: without ``PRL_``, in snake case
    (``PRL_AI_AsyncDblBufferHalfReady`` gives ``ai_async_dbl_buffer_half_ready``)."""
    if c_name.startswith("PRL_"):
        c_name = c_name[len("PRL_"):]
    words = []
    for part in c_name.split("_"):
        words += re.findall(r"[A-Z]+(?=[A-Z][a-z])|[A-Z]?[a-z]+|[A-Z]+|\d+", part)
    return "_".join(w.lower() for w in words)


def model_code(model: Union[str, int]) -> int:
    """The card-type code of a model name (any case) or code."""
    if isinstance(model, str):
        for name, code in MODELS.items():
            if name.lower() == model.lower():
                return code
        raise ValueError("no model %r; the models are %s" % (model, ", ".join(MODELS)))
    return int(model)


# ---------------------------------------------------------------------------
# How the parameters of a call become the arguments and results of a method.

_DTYPES = {"uint8_t": np.uint8, "int16_t": np.int16, "uint16_t": np.uint16,
           "int32_t": np.int32, "uint32_t": np.uint32, "float": np.float32, "double": np.float64}
_PYTYPES = {"float": float, "double": float, "const char*": str}


class _Param:
    """One parameter of a call and its part in the method: an argument
    ('in', 'str', 'array', 'buffer', 'patterns', 'into', 'callback', 'arg'),
    a result ('out', 'codes', 'samples'), or a count the method works out
    from an array ('length')."""

    def __init__(self, ctype: str, name: str, role: str):
        self.ctype, self.name, self.role = ctype, name, role
        base = ctype.replace("const", "").replace("*", "").strip()
        self.dtype = _DTYPES.get(base)
        self.pyname = re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()


def _roles(c_name: str, params: list[tuple[str, str]]) -> list[_Param]:
    out = []
    for i, (ctype, name) in enumerate(params):
        if ctype in ("PRL_EventCallbackEx", "PRL_EventCallback"):
            role = "callback"
        elif ctype == "void*" and name == "arg":
            role = "arg"
        elif ctype in ("void*", "const void*"):
            role = "buffer"
        elif ctype == "const char*":
            role = "str"
        elif ctype == "const uint16_t* const*":
            role = "patterns"
        elif ctype.endswith("**"):
            role = "samples"
        elif ctype.startswith("const ") and ctype.endswith("*"):
            role = "array"
        elif ctype.endswith("*") and name == "codes":
            role = "codes"
        elif ctype.endswith("*") and name == "buffer":
            role = "into"
        elif ctype.endswith("*"):
            role = "out"
        else:
            role = "in"
        out.append(_Param(ctype, name, role))
    # Counts that an array argument gives: the number of channels of a channel
    # or code list, the size of a registered buffer.
    for i, p in enumerate(out):
        if p.name == "numChannels" or (p.name == "count" and i > 0 and out[i - 1].role == "buffer"):
            p.role = "length"
    return out


_LIMITS = {"uint8_t": (0, 0xFF), "int16_t": (-0x8000, 0x7FFF), "uint16_t": (0, 0xFFFF),
           "int32_t": (-0x80000000, 0x7FFFFFFF), "uint32_t": (0, 0xFFFFFFFF)}


def _checked(value: Any, p: _Param, c_name: str) -> Any:
    """An argument as its C parameter holds it: a whole number within the
    parameter's type (ctypes would cut it silently), or a float."""
    if p.ctype in ("float", "double"):
        return float(value)
    v = int(value)
    if v != value:
        raise TypeError("%s: %s must be a whole number (got %r)" % (c_name, p.pyname, value))
    low, high = _LIMITS.get(p.ctype, (None, None))
    if low is not None and not low <= v <= high:
        raise OverflowError("%s: %s must be %d to %d (got %d)" % (c_name, p.pyname, low, high, v))
    return v


def _as_array(value: Any, dtype, what: str) -> np.ndarray:
    arr = np.ascontiguousarray(value, dtype=dtype)
    if arr.ndim != 1:
        raise ValueError("%s must be one-dimensional" % what)
    return arr


class Card:
    """A card registered for this process: ``Card("Fulmar", 0)`` or
    ``Card(prlio.CARD_FULMAR, 0)``.  Released by ``close()`` or at the end of
    a ``with`` block.

    Buffers given to the card (``ai_cont_buffer_setup``,
    ``ao_cont_buffer_setup``) must be numpy arrays of the direction's codes
    (``int16`` for input, ``uint16`` for output), one-dimensional and
    contiguous; the card keeps them alive for as long as the library may
    read or write them (until their registrations are dropped, or the card is
    released), whatever the program does with its own references.
    Callbacks are Python callables, kept alive while installed."""

    def __init__(self, model: Union[str, int], number: int = 0):
        self.model_code: int = model_code(model)
        self.model: str = next((n for n, c in MODELS.items() if c == self.model_code), str(self.model_code))
        self.number: int = number
        self.handle: Optional[int] = None
        self.callback_errors: list[BaseException] = []
        self._lock = threading.Lock()
        # Arrays the library may use, per direction; callbacks installed.
        self._buffers: dict[str, list[np.ndarray]] = {"AI": [], "AO": []}
        self._callbacks: dict[tuple[str, int], Any] = {}
        self._retired: list[Any] = []
        status = lib.PRL_Register_Card(self.model_code, number)
        if status < 0:
            raise Error(status, "PRL_Register_Card")
        self.handle = status
        _open_cards.add(self)

    def __repr__(self) -> str:
        state = "handle %d" % self.handle if self.handle is not None else "released"
        return "<prlio.Card %s %d, %s>" % (self.model, self.number, state)

    def __enter__(self) -> "Card":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def close(self) -> None:
        """Releases the card (once; later calls do nothing).  Raises
        ``CallbackError`` afterwards if a callback of the card raised."""
        if self.handle is not None:
            handle, self.handle = self.handle, None
            _open_cards.discard(self)
            status = lib.PRL_Release_Card(handle)
            # No callback runs and no buffer is touched after the release.
            self._buffers = {"AI": [], "AO": []}
            self._callbacks.clear()
            self._retired.clear()
            if status < 0:
                raise Error(status, "PRL_Release_Card")
        if self.callback_errors:
            errors, self.callback_errors = self.callback_errors, []
            raise CallbackError(errors) from errors[0]

    def release_card(self) -> None:
        """``PRL_Release_Card``: the same as ``close()``."""
        self.close()

    def __del__(self):
        try:
            if self.handle is not None:
                lib.PRL_Release_Card(self.handle)
                self.handle = None
        except Exception:
            pass

    # -- the generic call ---------------------------------------------------

    def _call(self, c_name: str, params: list[_Param], args: tuple) -> Any:
        if self.handle is None:
            raise Error(-2, c_name)
        c_args: list[Any] = [self.handle]
        results: list[Any] = []
        keep: list[Any] = []  # what must live until the call returns
        post: list[Callable[[], None]] = []  # bookkeeping once the call succeeded
        it = iter(args)
        arrays: dict[str, np.ndarray] = {}
        direction = "AO" if c_name.startswith("PRL_AO") else "AI"
        callback_key = None
        for p in params:
            if p.role == "length":
                c_args.append(None)  # filled in below from the array after it
                continue
            if p.role == "in":
                c_args.append(_checked(next(it), p, c_name))
            elif p.role == "str":
                c_args.append(str(next(it)).encode())
            elif p.role == "array":
                arr = _as_array(next(it), p.dtype, p.pyname)
                arrays[p.name] = arr
                keep.append(arr)
                c_args.append(arr.ctypes.data_as(ctypes.POINTER(np.ctypeslib.as_ctypes_type(p.dtype))))
            elif p.role == "buffer":
                arr = next(it)
                want = np.int16 if direction == "AI" else np.uint16
                if not isinstance(arr, np.ndarray) or arr.dtype != want or arr.ndim != 1 \
                        or not arr.flags.c_contiguous or (direction == "AI" and not arr.flags.writeable):
                    raise TypeError("%s: the buffer must be a one-dimensional, contiguous%s numpy array of %s"
                                    % (c_name, ", writeable" if direction == "AI" else "", np.dtype(want).name))
                arrays["buffer"] = arr
                c_args.append(arr.ctypes.data)
            elif p.role == "into":
                arr = next(it)
                if not isinstance(arr, np.ndarray) or arr.dtype != p.dtype or not arr.flags.c_contiguous \
                        or not arr.flags.writeable:
                    raise TypeError("%s: %s must be a writeable, contiguous numpy array of %s"
                                    % (c_name, p.pyname, np.dtype(p.dtype).name))
                c_args.append(arr.ctypes.data_as(ctypes.POINTER(ctypes.c_uint16)))
            elif p.role == "patterns":
                tables = [_as_array(t, np.uint16, "a pattern") for t in next(it)]
                keep.extend(tables)
                ptrs = (ctypes.POINTER(ctypes.c_uint16) * max(1, len(tables)))(
                    *[t.ctypes.data_as(ctypes.POINTER(ctypes.c_uint16)) for t in tables])
                keep.append(ptrs)
                c_args.append(ptrs)
            elif p.role == "callback":
                fn = next(it)
                install = c_args[1] == _header.CONSTANTS["PRL_EVT_INSTALL"]
                callback_key = (c_name, c_args[2])
                if install:
                    if not callable(fn):
                        raise TypeError("%s: the callback must be callable" % c_name)
                    wrapped = self._wrap_callback(fn, c_name, p.ctype == "PRL_EventCallbackEx",
                                                  args[3] if len(args) > 3 else None)
                    ctype = EventCallbackEx if p.ctype == "PRL_EventCallbackEx" else EventCallback
                    cfn = ctype(wrapped)
                    keep.append(cfn)
                    c_args.append(cfn)
                    post.append(lambda k=callback_key, f=cfn: self._install(k, f))
                else:
                    c_args.append(ctypes.cast(None, EventCallbackEx if p.ctype == "PRL_EventCallbackEx"
                                              else EventCallback))
                    post.append(lambda k=callback_key: self._remove(k))
            elif p.role == "arg":
                next(it, None)  # the Python object travels with the callback
                c_args.append(None)
            elif p.role == "out":
                cell = np.ctypeslib.as_ctypes_type(p.dtype)()
                results.append(cell)
                c_args.append(ctypes.byref(cell))
            elif p.role == "codes":
                n = len(arrays.get("channels", ()))
                arr = np.zeros(max(1, n), dtype=p.dtype)
                results.append(arr[:n])
                c_args.append(arr.ctypes.data_as(ctypes.POINTER(np.ctypeslib.as_ctypes_type(p.dtype))))
            elif p.role == "samples":
                cell = ctypes.POINTER(ctypes.c_int16)()
                results.append(cell)
                c_args.append(ctypes.byref(cell))
        # Counts given by the arrays.
        for i, p in enumerate(params):
            if p.role == "length":
                source = arrays.get("buffer") if p.name == "count" else \
                    arrays.get("channels", arrays.get("codes"))
                c_args[i + 1] = 0 if source is None else len(source)
        status = getattr(lib, c_name)(*c_args)
        if status < 0:
            raise Error(status, c_name)
        if "buffer" in arrays:
            self._registered(direction, arrays["buffer"], results[0].value)
        if c_name.endswith("ContBufferReset"):
            self._buffers[direction] = []
        for step in post:
            step()
        values = [self._value(r) for r in results]
        if c_name == "PRL_AI_GetActiveBuffer":
            values = [self._samples(values[0], values[1]), values[1]]
        if not values:
            return None
        return values[0] if len(values) == 1 else tuple(values)

    @staticmethod
    def _value(r: Any) -> Any:
        if isinstance(r, np.ndarray):
            return r
        if isinstance(r, ctypes._Pointer):
            return r
        return r.value

    def _registered(self, direction: str, arr: np.ndarray, buf_id: int) -> None:
        with self._lock:
            if buf_id == 0 and self._buffers[direction]:
                # The library dropped the earlier registrations (an auto-reset).
                self._buffers[direction] = []
            self._buffers[direction].append(arr)

    def _samples(self, ptr: Any, count: int) -> np.ndarray:
        """The registered input array a pointer of the library points into,
        as a view of count codes from there (a copy if it is none of them)."""
        address = ctypes.cast(ptr, ctypes.c_void_p).value or 0
        for arr in self._buffers["AI"]:
            start = arr.ctypes.data
            if start <= address < start + arr.nbytes:
                first = (address - start) // arr.itemsize
                return arr[first:first + count]
        if not address:
            return np.zeros(0, dtype=np.int16)
        return np.ctypeslib.as_array(ptr, shape=(count,)).copy()

    def _install(self, key, cfn) -> None:
        with self._lock:
            old = self._callbacks.get(key)
            if old is not None:
                self._retired.append(old)  # it may still be returning
            self._callbacks[key] = cfn

    def _remove(self, key) -> None:
        with self._lock:
            self._callbacks.pop(key, None)  # the removal waited for it

    def _wrap_callback(self, fn, c_name, extended, arg):
        def trampoline(event, _c_arg=None):
            try:
                if extended:
                    fn(event, arg)
                else:
                    fn(event)
            except BaseException as e:  # never lost: printed now, raised by close()
                sys.stderr.write("prlio: the callback %r of %s (event %d) raised:\n" % (fn, c_name, event))
                traceback.print_exception(type(e), e, e.__traceback__, file=sys.stderr)
                self.callback_errors.append(e)
        return trampoline


_open_cards: "weakref.WeakSet[Card]" = weakref.WeakSet()


def close_open_cards() -> list[BaseException]:
    """Closes every ``Card`` still open (a test's clean-up); gives what the
    closes raised (a callback's errors, a failed release) instead of
    raising it."""
    errors: list[BaseException] = []
    for card in list(_open_cards):
        try:
            card.close()
        except (Error, CallbackError) as e:
            errors.append(e)
    return errors


def _method(c_name: str, params: list[_Param], doc: str):
    args = [p for p in params if p.role in ("in", "str", "array", "buffer", "into", "patterns",
                                            "callback", "arg")]
    outs = [p for p in params if p.role in ("out", "codes", "samples")]

    def method(self, *a, **kw):
        bound = method.__signature__.bind(self, *a, **kw)
        bound.apply_defaults()
        return self._call(c_name, params, tuple(bound.arguments.values())[1:])

    sig_params = [inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
    for p in args:
        ann = {"in": int, "str": str, "array": Sequence[int], "buffer": np.ndarray, "into": np.ndarray,
               "patterns": Sequence[Sequence[int]], "callback": Optional[Callable[..., None]],
               "arg": Any}[p.role]
        if p.role == "in" and p.ctype in _PYTYPES:
            ann = _PYTYPES[p.ctype]
        default = None if p.role == "arg" else inspect.Parameter.empty
        sig_params.append(inspect.Parameter(p.pyname, inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                            default=default, annotation=ann))
    ret = [np.ndarray if p.role in ("codes", "samples") else (float if p.dtype in (np.float32, np.float64)
                                                              else int) for p in outs]
    if c_name == "PRL_AI_GetActiveBuffer":
        ret = [np.ndarray, int]
    returns = None if not ret else ret[0] if len(ret) == 1 else tuple[tuple(ret)]
    method.__signature__ = inspect.Signature(sig_params, return_annotation=returns)
    method.__annotations__ = {p.name: p.annotation for p in sig_params[1:]}
    method.__annotations__["return"] = returns
    method.__name__ = method.__qualname__ = snake_name(c_name)
    method.__doc__ = "%s(%s)\n\n%s" % (c_name, ", ".join("%s %s" % (p.ctype, p.name) for p in params), doc)
    return method


CALL_METHODS: dict[str, str] = {}
"""The method of every card call, by the call's C name."""

for _c_name, _params, _doc in _header.CALLS:
    if not _params or _params[0] != ("uint16_t", "card") or _c_name == "PRL_Release_Card":
        continue
    _p = _roles(_c_name, _params[1:])
    setattr(Card, snake_name(_c_name), _method(_c_name, _p, _doc))
    CALL_METHODS[_c_name] = snake_name(_c_name)
CALL_METHODS["PRL_Release_Card"] = "release_card"
del _c_name, _params, _doc, _p
