"""The simulated card's environment of the module's tests: the cards they
register are claimed in a runtime directory of their own, apart from the
programs that other tests run at the same time.  The prlio_sim fixture
comes from the package's plugin; pytester runs suites of their own."""

import os
import shutil
import tempfile

pytest_plugins = ["prlio.pytest_plugin", "pytester"]

_runtime = tempfile.mkdtemp(prefix="prlio-python-run-")
os.environ["XDG_RUNTIME_DIR"] = _runtime


def pytest_unconfigure(config):
    shutil.rmtree(_runtime, ignore_errors=True)
