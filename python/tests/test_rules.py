"""The module and the command line take one directory by the same rules: what the command line
only warns of opens, names are matched alike, and the longest directory is the same."""

import errno
import os
import subprocess
from pathlib import Path

import pytest

import dat2csv
from fixtures import write_directory

ROW = [1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500]


def program():
    path = os.environ.get("DAT2CSV_PROGRAM")
    if not path:
        pytest.skip("DAT2CSV_PROGRAM names the converter")
    return path


def convert(*args):
    return subprocess.run([program(), *map(str, args)], capture_output=True, text=True)


def two(path, **kwargs):
    write_directory(path, [{"number": 1, "name": b"\x91\x81\x85\x90", "fields": 7, "rows": [ROW]},
                           {"number": 2, "name": b"GAZP", "fields": 7, "rows": [ROW]}],
                    **kwargs)


def test_a_missing_emaster_is_only_told(tmp_path):
    two(tmp_path)
    (tmp_path / "emaster").unlink()
    d = dat2csv.open(tmp_path)
    assert d.emaster_missing and len(d) == 2 and len(d[0].read()) == 1
    r = convert("-l", tmp_path)
    assert r.returncode == 1 and "emaster: cannot open" in r.stderr
    assert len(r.stdout.splitlines()) == 3
    two(tmp_path / "whole")
    assert not dat2csv.open(tmp_path / "whole").emaster_missing


def test_a_short_master_is_told(tmp_path):
    two(tmp_path, entry_count=3)
    d = dat2csv.open(tmp_path)
    assert d.fewer_entries and len(d) == 2
    r = convert("-l", tmp_path)
    assert r.returncode == 1 and "fewer entries than its header says" in r.stderr
    assert not dat2csv.open(tmp_path).emaster_missing


@pytest.mark.parametrize("name, found", [("gazp", "GAZP"), ("F1.DAT", "СБЕР"), ("СБЕР", "СБЕР"),
                                         ("сбер", None), ("GAZ", None)])
def test_names_match_as_the_security_option_matches(tmp_path, name, found):
    two(tmp_path)
    s = dat2csv.open(tmp_path).find(name)
    assert (s.name if s else None) == found
    frames = dat2csv.read_frames(tmp_path, names=[name])
    assert list(frames.index.get_level_values(0).unique()) == ([found] if found else [])
    r = convert("-c", "-s", name, tmp_path)
    assert (r.returncode == 0) == (found is not None), r.stderr


def test_the_longest_data_directory_is_one_limit(tmp_path):
    # The directory's files are named within 255 bytes: it, a '/' and "f255.dat".
    def of_length(n):
        path = str(tmp_path)
        while len(path) < n:
            path += "/" + "d" * min(100, n - len(path) - 1)
        assert len(path) == n
        return path

    longest = of_length(246)
    two(Path(longest))
    assert len(dat2csv.open(longest)) == 2
    assert convert("-l", longest).returncode == 0
    longer = longest + "x"
    os.rename(longest, longer)
    with pytest.raises(OSError) as e:
        dat2csv.open(longer)
    assert e.value.errno == errno.ENAMETOOLONG
    r = convert("-l", longer)
    assert r.returncode == 2 and "name too long for a data directory (at most 246" in r.stderr


def test_a_price_file_that_cannot_be_used_raises_its_own_reason(tmp_path):
    two(tmp_path)
    (tmp_path / "f1.dat").unlink()
    (tmp_path / "f1.dat").mkdir()
    d = dat2csv.open(tmp_path)
    with pytest.raises(IsADirectoryError) as e:
        d[0].read()
    assert e.value.errno == errno.EISDIR and e.value.filename == str(tmp_path / "f1.dat")
    r = convert("-c", "-s", "f1.dat", tmp_path)
    assert r.returncode == 2 and "price file cannot be opened" in r.stderr
