"""python3 -m prlio --version: the module's version and the card library it
loads."""

import sys

from . import __version__, lib


def main(argv):
    if argv[1:] in (["--version"], ["-V"]):
        print("prlio %s" % __version__)
        return 0
    if argv[1:] == ["--library"]:
        lib.load()
        print(lib.path)
        return 0
    print("usage: python3 -m prlio --version | --library", file=sys.stderr)
    return 0 if argv[1:] in (["--help"], ["-h"]) else 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
