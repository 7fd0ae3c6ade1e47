"""Fails when the lists of prlio/prlio.h and the macros they stand for
disagree, or when the README's table of statuses is not the header's list.

    check-lists.py HEADER README

- PRL_STATUS_CODES has one row for each status macro (PRL_NO_ERROR and the
  PRL_ERR_ codes), in code order, each named as its macro is spelt;
- PRL_CARD_MODELS has one row for each card-type macro (PRL_CARD_), in code
  order;
- the README's table "| Status | Name | Meaning |" holds the rows of
  PRL_STATUS_CODES, in the same order, with the same words.
"""

import re
import sys


def macro_values(text, pattern):
    """The integer macros whose names match `pattern`, by name."""
    return {name: int(value) for name, value in
            re.findall(r"^#define (" + pattern + r")\s+\(?(-?\d+)u?\)?", text, flags=re.M)}


def x_macro_rows(text, name):
    """The rows X(...) of the list macro `name`, each a list of its fields."""
    m = re.search(r"^#define " + name + r"\(X\)((?:[^\n]*\\\n)*[^\n]*)", text, flags=re.M)
    if not m:
        return []
    body = m.group(1).replace("\\\n", " ")
    rows = re.findall(r"X\(((?:[^()\"]|\"[^\"]*\")*)\)", body)
    return [[f.strip() for f in re.findall(r'\s*("[^"]*"|[^,"]+)', row)] for row in rows]


def unquote(field):
    return field[1:-1] if field.startswith('"') and field.endswith('"') else None


def listed_macros(text, list_name, pattern, fields, problems):
    """The rows of the list macro `list_name` as (value, fields), each row
    led by one of the macros that match `pattern`; a problem for a row that
    is not, and for a macro that has no row."""
    macros = macro_values(text, pattern)
    listed = []
    for row in x_macro_rows(text, list_name):
        if len(row) != fields:
            problems.append(f"{list_name}: the row {row} does not have {fields} fields")
        elif row[0] not in macros:
            problems.append(f"{list_name}: {row[0]} is not one of its macros")
        else:
            listed.append((macros[row[0]], row))
    for code in sorted(set(macros) - {row[0] for _, row in listed}):
        problems.append(f"{list_name}: no row for {code}")
    return listed


def check_statuses(text, problems):
    """The status rows (code, name, meaning) when they agree with the macros."""
    listed = listed_macros(text, "PRL_STATUS_CODES", r"PRL_NO_ERROR|PRL_ERR_\w+", 3, problems)
    for _, (code, name, _) in listed:
        if unquote(name) != code:
            problems.append(f"PRL_STATUS_CODES: {code} is named {name}")
    values = [value for value, _ in listed]
    if values != sorted(set(values), reverse=True):
        problems.append("PRL_STATUS_CODES: the rows are not in code order (0, -1, -2, ...)")
    return [(value, row[0], unquote(row[2])) for value, row in listed]


def check_models(text, problems):
    listed = listed_macros(text, "PRL_CARD_MODELS", r"PRL_CARD_\w+", 6, problems)
    values = [value for value, _ in listed]
    if values != sorted(set(values)):
        problems.append("PRL_CARD_MODELS: the rows are not in card-type code order")


def readme_statuses(readme):
    """The rows of the README's status table as (code, name, meaning)."""
    lines = open(readme).read().splitlines()
    try:
        at = lines.index("| Status | Name | Meaning |")
    except ValueError:
        return None
    rows = []
    for line in lines[at + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        rows.append((int(cells[0]), cells[1].strip("`"), cells[2]))
    return rows


def main():
    header, readme = sys.argv[1:3]
    text = open(header).read()
    problems = []
    listed = check_statuses(text, problems)
    check_models(text, problems)
    table = readme_statuses(readme)
    if table is None:
        problems.append(f"{readme}: no table '| Status | Name | Meaning |'")
    else:
        expected = [(value, code, meaning) for value, code, meaning in listed]
        for row in expected:
            if row not in table:
                problems.append(f"{readme}: the status table lacks | {row[0]} | `{row[1]}` | "
                                f"{row[2]} |")
        for row in table:
            if row not in expected:
                problems.append(f"{readme}: the status table's row {row} is not in {header}")
        if not problems and table != expected:
            problems.append(f"{readme}: the status table is not in the order of {header}")
    for p in problems:
        print(p)
    if not problems:
        print(f"{len(listed)} statuses and the models of {header} agree with their macros "
              f"and with {readme}")
    return 1 if problems or not listed else 0


if __name__ == "__main__":
    sys.exit(main())
