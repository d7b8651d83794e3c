"""The data directories the tests share."""

import os
import subprocess

import pytest


@pytest.fixture(scope="module")
def demo(tmp_path_factory):
    """The demo directory of the build tree's own writer, and a copy with damaged files."""
    maker = os.environ.get("DAT2CSV_MAKE_DATA_DIR")
    if not maker:
        pytest.skip("DAT2CSV_MAKE_DATA_DIR names the data directory writer")
    path = tmp_path_factory.mktemp("demo") / "demo"
    subprocess.run([maker, str(path)], check=True, stdout=subprocess.DEVNULL)
    return path
