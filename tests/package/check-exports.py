"""Fails when libprlio.so exports a symbol that is not a call of
prlio/prlio.h, or lacks one of those calls; and, given the simulated card's
list of its function names (the names fault rules are checked against),
when that list and the header's calls differ.

    check-exports.py LIBRARY HEADER [NAMES_SOURCE]
"""

import re
import subprocess
import sys


def interface_calls(header):
    """The functions the header declares for C (its C++ overloads aside)."""
    text = open(header).read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = text.split("#if defined(__cplusplus) && !defined(PRL_NO_CXX_OVERLOADS)")[0]
    return set(re.findall(r"^(?!typedef\b)[A-Za-z_][\w ]*?[\s*](\w+)\s*\(", text, flags=re.M))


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
    library, header = sys.argv[1:3]
    calls = interface_calls(header)
    listed_ok = True
    if len(sys.argv) > 3:
        names = listed_names(sys.argv[3])
        for name in sorted(names - calls):
            print(f"{sys.argv[3]}: lists {name}, which {header} does not declare")
        for name in sorted(calls - names):
            print(f"{sys.argv[3]}: does not list {name}, declared in {header}")
        listed_ok = names == calls
    symbols = exported(library)
    extra = sorted(symbols - calls)
    missing = sorted(calls - symbols)
    for name in extra:
        print(f"{library}: exports {name}, which {header} does not declare")
    for name in missing:
        print(f"{library}: does not export {name}, declared in {header}")
    print(f"{len(symbols & calls)} of the {len(calls)} calls of {header} exported, "
          f"{len(extra)} other symbols")
    return 1 if extra or missing or not calls or not listed_ok else 0


if __name__ == "__main__":
    sys.exit(main())
