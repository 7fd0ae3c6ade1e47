"""Finding and loading the card library, and the raw calls of prlio.h with
their exact C types (prlio.lib)."""

import ctypes
import os
import threading

from . import _header

SONAME = "libprlio.so.1"

# C types of the header's parameters, as ctypes types.
_SCALARS = {
    "uint8_t": ctypes.c_uint8,
    "int16_t": ctypes.c_int16,
    "uint16_t": ctypes.c_uint16,
    "int32_t": ctypes.c_int32,
    "uint32_t": ctypes.c_uint32,
    "int": ctypes.c_int,
    "float": ctypes.c_float,
    "double": ctypes.c_double,
}

# The two callback forms of the header.
EventCallbackEx = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_void_p)
EventCallback = ctypes.CFUNCTYPE(None, ctypes.c_int)
_CALLBACKS = {"PRL_EventCallbackEx": EventCallbackEx, "PRL_EventCallback": EventCallback}


def ctype_of(ctype):
    """The ctypes type of a parameter type written as in prlio.h."""
    if ctype in _CALLBACKS:
        return _CALLBACKS[ctype]
    if ctype in ("const char*", "char*"):
        return ctypes.c_char_p
    if ctype in ("void*", "const void*"):
        return ctypes.c_void_p
    base = ctype.replace("const ", "").replace("const", "").replace(" ", "")
    stars = base.count("*")
    t = _SCALARS[base.rstrip("*")]
    for _ in range(stars):
        t = ctypes.POINTER(t)
    return t


def _candidates():
    """Where the library is looked for, in order: PRLIO_LIBRARY (a path), the
    directories of LD_LIBRARY_PATH (as the dynamic linker searches them for
    the programs), the kit's own library beside this package, and last the
    dynamic linker's own search by soname."""
    named = os.environ.get("PRLIO_LIBRARY")
    if named:
        return [named]
    found = []
    for d in os.environ.get("LD_LIBRARY_PATH", "").split(":"):
        if d and os.path.exists(os.path.join(d, SONAME)):
            found.append(os.path.join(d, SONAME))
    here = os.path.dirname(os.path.abspath(__file__))
    for rel in getattr(_header, "LIBRARY_DIRS", []):
        path = os.path.normpath(os.path.join(here, rel, SONAME))
        if os.path.exists(path):
            found.append(path)
    found.append(SONAME)
    return found


class Library:
    """The raw calls of prlio.h, by their C names, with their exact argument
    and result types; loaded on first use."""

    def __init__(self):
        self._dll = None
        self._lock = threading.Lock()
        self.path = None

    def load(self):
        with self._lock:
            if self._dll is None:
                errors = []
                for path in _candidates():
                    try:
                        dll = ctypes.CDLL(path)
                        break
                    except OSError as e:
                        errors.append(str(e))
                else:
                    raise OSError("cannot load the card library %s: %s" % (SONAME, "; ".join(errors)))
                for name, params, doc in _header.CALLS:
                    fn = getattr(dll, name)
                    fn.argtypes = [ctype_of(t) for t, _ in params]
                    fn.restype = ctypes.c_int16
                    fn.__doc__ = doc
                self._dll = dll
                self.path = getattr(dll, "_name", path)
            return self._dll

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        dll = self.load()
        if name in _NAMES:
            return getattr(dll, name)
        raise AttributeError("prlio.h has no call %r" % name)

    def __dir__(self):
        return sorted(_NAMES) + ["load", "path"]


_NAMES = {name for name, _, _ in _header.CALLS}
