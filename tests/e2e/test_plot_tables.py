"""prlio-plot is a Python tool and cannot include prlio.h: its copies of the
list of models and of the input ranges must agree with the header's."""

import ast
import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def read(*path):
    with open(os.path.join(ROOT, *path)) as f:
        return f.read()


def x_macro_rows(header, name, row):
    """The rows X(...) of the header's macro `name`, matched by `row`."""
    body = re.search(r"#define " + name + r"\(X\)((?:[^\n]*\\\n)*[^\n]*)", header).group(1)
    return re.findall(r"X\(" + row + r"\)", body)


def header_tables():
    header = read("prlio", "prlio.h")
    codes = {name: int(value) for name, value in
             re.findall(r"#define (PRL_CARD_\w+|PRL_AI_RANGE_\w+)\s+(\d+)u?\b", header)}
    models = {codes[c]: n for c, n in x_macro_rows(header, "PRL_CARD_MODELS", r'(\w+),\s*"([^"]+)"[^)]*')}
    ranges = {codes[c]: (float(full), bip == "1") for c, full, bip in
              x_macro_rows(header, "PRL_AI_RANGES", r'(\w+),\s*([\d.]+),\s*([01]),\s*"[^"]*"')}
    return models, ranges


def plot_tables():
    values = {}
    for node in ast.parse(read("tools", "prlio-plot")).body:
        if isinstance(node, ast.Assign) and len(node.targets) == 1:
            target = node.targets[0]
            if isinstance(target, ast.Name) and target.id in ("MODELS", "RANGES"):
                values[target.id] = ast.literal_eval(node.value)
    return values["MODELS"], values["RANGES"]


class PlotTablesTest(unittest.TestCase):
    def test_models_and_ranges_agree_with_the_interface(self):
        models, ranges = header_tables()
        plot_models, plot_ranges = plot_tables()
        self.assertEqual(len(models), 12)
        self.assertEqual(len(ranges), 8)
        # prlio-plot indexes its model names by card-type code - 1.
        self.assertEqual(sorted(models), list(range(1, len(models) + 1)))
        self.assertEqual(plot_models, tuple(models[code] for code in sorted(models)))
        self.assertEqual(plot_ranges, ranges)


if __name__ == "__main__":
    unittest.main()
