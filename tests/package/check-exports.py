"""Fails when libprlio.so exports a symbol that is not a call of
prlio/prlio.h or of the control header prlio/sim.h, or lacks one of those
calls; and, given the simulated card's list of its function names (the names
fault rules are checked against), when that list and prlio.h's calls differ.
The control calls are no card calls: no fault rule names them.

    check-exports.py LIBRARY HEADER [NAMES_SOURCE] [--control SIM_HEADER]
"""

import re
import subprocess
import sys


def interface_calls(header):
    """The functions the header declares for C (its C++ overloads aside)."""
    text = open(header).read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = text.split("#if defined(__cplusplus) && !defined(PRL_NO_CXX_OVERLOADS)")[0]
    return set(re.findall(r"^(?!typedef\b)[A-Za-z_][\w ]*?[\s*]+(\w+)\s*\(", text, flags=re.M))


def control_calls(header):
    """The control calls of sim.h: its declarations, every one named PRLSIM_."""
    calls = interface_calls(header)
    for name in sorted(c for c in calls if not c.startswith("PRLSIM_")):
        print(f"{header}: declares {name}, which is not named PRLSIM_")
    return calls


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


def listed_names(source):
    """The quoted names of the simulated card's table of function names."""
    text = open(source).read()
    table = text[text.index("kNames[]"):]
    table = table[:table.index("};")]
    return set(re.findall(r'"(\w+)"', table))


def main():
    args = sys.argv[1:]
    control_header = None
    if "--control" in args:
        i = args.index("--control")
        control_header = args[i + 1]
        del args[i:i + 2]
    library, header = args[:2]
    calls = interface_calls(header)
    listed_ok = True
    if len(args) > 2:
        names = listed_names(args[2])
        for name in sorted(names - calls):
            print(f"{args[2]}: lists {name}, which {header} does not declare")
        for name in sorted(calls - names):
            print(f"{args[2]}: does not list {name}, declared in {header}")
        listed_ok = names == calls
    control = control_calls(control_header) if control_header else set()
    control_ok = all(c.startswith("PRLSIM_") for c in control) and not (control & calls)
    headers = f"{header} and {control_header} do" if control_header else f"{header} does"
    declared = calls | control
    symbols = exported(library)
    extra = sorted(symbols - declared)
    missing = sorted(declared - symbols)
    for name in extra:
        print(f"{library}: exports {name}, which {headers} not declare")
    for name in missing:
        print(f"{library}: does not export {name}, declared in {header}" + (f" or {control_header}" if control_header else ""))
    print(f"{len(symbols & calls)} of the {len(calls)} calls of {header} exported, "
          + (f"{len(symbols & control)} of the {len(control)} of {control_header}, " if control_header else "")
          + f"{len(extra)} other symbols")
    empty = not calls or (control_header is not None and not control)
    return 1 if extra or missing or empty or not listed_ok or not control_ok else 0


if __name__ == "__main__":
    sys.exit(main())
