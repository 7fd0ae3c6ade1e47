"""Fails when libprlio.so exports a symbol that is not a call of
prlio/prlio.h, or lacks one of those calls.

    check-exports.py LIBRARY HEADER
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


def main():
    library, header = sys.argv[1:3]
    calls = interface_calls(header)
    symbols = exported(library)
    extra = sorted(symbols - calls)
    missing = sorted(calls - symbols)
    for name in extra:
        print(f"{library}: exports {name}, which {header} does not declare")
    for name in missing:
        print(f"{library}: does not export {name}, declared in {header}")
    print(f"{len(symbols & calls)} of the {len(calls)} calls of {header} exported, "
          f"{len(extra)} other symbols")
    return 1 if extra or missing or not calls else 0


if __name__ == "__main__":
    sys.exit(main())
