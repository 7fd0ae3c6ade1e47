#!/usr/bin/env python3
"""Writes prlio/_header.py, the part of the Python module that follows
prlio.h: every call with its parameters and the comment above it, every
integer macro constant, and the rows of the header's model, range and status
lists.

    gen_header.py PRLIO_H OUT_PY VERSION [LIBRARY_DIR]

LIBRARY_DIR is where the kit's own libprlio.so.1 lies, relative to the
package's folder.

The module reads only the file written here at run time, so using it needs
neither the header nor a compiler."""

import ast
import os
import pprint
import re
import sys


def strip_comments(text):
    return re.sub(r"/\*.*?\*/", lambda m: " " * len(m.group(0)), text, flags=re.S)


def logical_lines(text):
    """The preprocessor's lines: backslash continuations joined."""
    return text.replace("\\\n", " ").split("\n")


_INT = re.compile(r"\b(0[xX][0-9A-Fa-f]+|\d+)[uUlL]*\b")


def evaluate(expr, known):
    """The value of a constant expression of integers, names already known and
    the operators | & ~ << >> + - ( ), or None."""
    expr = _INT.sub(lambda m: str(int(m.group(1), 0)), expr.strip())
    if not expr:
        return None

    def value(node):
        if isinstance(node, ast.Constant) and isinstance(node.value, int):
            return node.value
        if isinstance(node, ast.Name) and node.id in known:
            return known[node.id]
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, (ast.USub, ast.Invert, ast.UAdd)):
            v = value(node.operand)
            return {ast.USub: -v, ast.Invert: ~v, ast.UAdd: v}[type(node.op)]
        if isinstance(node, ast.BinOp):
            a, b = value(node.left), value(node.right)
            ops = {ast.BitOr: a | b, ast.BitAnd: a & b, ast.Add: a + b, ast.Sub: a - b}
            if isinstance(node.op, (ast.LShift, ast.RShift)):
                return a << b if isinstance(node.op, ast.LShift) else a >> b
            if type(node.op) in ops:
                return ops[type(node.op)]
        raise ValueError(expr)

    try:
        return value(ast.parse(expr, mode="eval").body)
    except (ValueError, SyntaxError, TypeError):
        return None


def split_args(text):
    """Top-level comma-separated arguments of a macro row."""
    args, depth, cur, quoted = [], 0, "", False
    for ch in text:
        if ch == '"':
            quoted = not quoted
        if not quoted and ch == "(":
            depth += 1
        if not quoted and ch == ")":
            depth -= 1
        if ch == "," and depth == 0 and not quoted:
            args.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        args.append(cur.strip())
    return args


def row_value(arg, known):
    if arg.startswith('"'):
        return ast.literal_eval(arg)
    v = evaluate(arg, known)
    if v is not None:
        return v
    try:
        return float(arg)
    except ValueError:
        return arg


def parse(text):
    bare = strip_comments(text)
    constants, lists = {}, {}
    for line in logical_lines(bare):
        m = re.match(r"\s*#\s*define\s+(PRL_\w+)\((\w+)\)\s+(.*)$", line)
        if m:
            rows = re.findall(r"\b" + m.group(2) + r"\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)", m.group(3))
            lists[m.group(1)] = [split_args(r) for r in rows]
            continue
        m = re.match(r"\s*#\s*define\s+(PRL_\w+)\s+(.+)$", line)
        if m:
            v = evaluate(m.group(2), constants)
            if v is not None:
                constants[m.group(1)] = v
    lists = {name: [tuple(row_value(a, constants) for a in row) for row in rows]
             for name, rows in lists.items()}
    # The statuses with their meanings: the header's status list where it has
    # one, else the comments beside the status macros.
    if "PRL_STATUS_CODES" not in lists:
        rows = []
        for m in re.finditer(r"#define\s+(PRL_(?:NO_ERROR|ERR_\w+))\s+\(?(-?\d+)\)?\s*(?:/\*\s*(.*?)\s*\*/)?",
                             text):
            rows.append((int(m.group(2)), m.group(1), m.group(3) or "success"))
        lists["PRL_STATUS_CODES"] = rows

    # Calls: a declaration at the top level, PRL_Status NAME(params);, with the
    # comment block right above it.
    calls = []
    decl = re.compile(r"(/\*(?:(?!\*/).)*\*/\s*)?^PRL_Status\s+(\w+)\s*\(([^)]*)\)\s*;", re.S | re.M)
    for m in decl.finditer(text):
        comment = m.group(1) or ""
        comment = re.sub(r"^/\*|\*/$", "", comment.strip())
        comment = "\n".join(re.sub(r"^\s*\* ?", "", l) for l in comment.split("\n")).strip()
        params = []
        for p in strip_comments(m.group(3)).split(","):
            p = " ".join(p.split())
            if not p or p == "void":
                continue
            pm = re.match(r"(.*?)(\w+)$", p)
            ctype = pm.group(1).replace(" *", "*").strip()
            params.append((ctype, pm.group(2)))
        calls.append((m.group(2), params, comment))
    return constants, lists, calls


def main():
    header, out, version = sys.argv[1:4]
    library_dirs = sys.argv[4:5]
    with open(header, encoding="utf-8") as f:
        constants, lists, calls = parse(f.read())
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "w", encoding="utf-8") as f:
        f.write('"""What the Python module knows of prlio.h, written by gen_header.py\n'
                'from the header at build time: do not edit."""\n\n')
        f.write("VERSION = %r\n\n" % version)
        f.write("LIBRARY_DIRS = %r\n\n" % library_dirs)
        f.write("CONSTANTS = %s\n\n" % pprint.pformat(constants, width=100))
        f.write("LISTS = %s\n\n" % pprint.pformat(lists, width=100))
        f.write("CALLS = %s\n" % pprint.pformat(calls, width=100))


if __name__ == "__main__":
    main()
