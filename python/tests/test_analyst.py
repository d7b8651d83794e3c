"""What an analyst reaches for, with the converter's CSV as the oracle: frames named and
numbered as the CSV, date ranges as --from/--to, invalid rows as the command line counts
them, the whole directory in one frame, a directory that behaves like a mapping, and the
objects, paths and errors of a well-made module."""

import csv
import datetime
import math
import os
import pickle
import subprocess
import sys
import warnings
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import dat2csv
from fixtures import random_directory, write_directory


def program():
    path = os.environ.get("DAT2CSV_PROGRAM")
    if not path:
        pytest.skip("DAT2CSV_PROGRAM names the converter")
    return path


def converted(directory, out, *args):
    """The iso CSVs of every period the command line writes, as {file name: rows}."""
    subprocess.run([program(), "-q", "-a", "-f", "iso", "-o", str(out), *args, str(directory)],
                   check=False, capture_output=True)
    tables = {}
    for f in sorted(Path(out).glob("*.csv")) if Path(out).is_dir() else []:
        with f.open(newline="") as text:
            tables[f.name] = list(csv.reader(text))
    return tables


def csv_name(s):
    return s.name + ("" if s.period == "I" else "." + s.period) + ".csv"


def invalid_edges(path):
    """Rows of every kind of invalid date and time among valid ones, and a security that has
    no valid row at all."""
    rows = [[1010315, 93000, 1.25, 2.5, 0.5, 1.0, 100, 7],
            [1010229, 93000, 1, 2, 3, 4, 5, 6],        # 2001-02-29: no date
            [1010315, 240000, 1, 2, 3, 4, 5, 6],       # no time
            [1010316, 93000.5, 1, 2, 3, 4, 5, 6],      # a fraction of a second: no time
            [1010316, 100000, -0.00001, 2, 3, 4, 5.5, 6.5],
            [0, 0, 1, 2, 3, 4, 5, 6],                  # no date
            [3621231, 120000, 1, 2, 3, 4, 5, 6]]       # 2262-12-31: valid, beyond pandas' range
    bad = [[1011332, 93000, 1, 2, 3, 4, 5, 6]] * 3
    write_directory(path, [{"number": 1, "name": b"EDGE", "fields": 8, "rows": rows},
                           {"number": 2, "name": b"BAD", "fields": 8, "rows": bad}])
    return path


@pytest.fixture(scope="module")
def directories(demo, tmp_path_factory):
    base = tmp_path_factory.mktemp("oracle")
    return {"demo": demo, "random": random_directory(base / "random"),
            "edges": invalid_edges(base / "edges")}


@pytest.mark.parametrize("which", ["demo", "random", "edges"])
def test_frames_hold_the_csv_names_and_numbers(which, directories, tmp_path):
    path = directories[which]
    tables = converted(path, tmp_path / "out")
    assert tables
    d = dat2csv.open(path)
    for s in d:
        table = tables.get(csv_name(s))
        if table is None:
            continue
        header, rows = table[0], table[1:]
        f = dat2csv.read_frame(path, s.price_file, dtype="float64", invalid="keep")
        timed = header[1] == "Time"
        assert f.index.name == ("Datetime" if timed else "Date")
        assert list(f.columns) == header[2 if timed else 1:] == list(s.columns)
        assert len(f) == len(rows)
        for j, column in enumerate(f.columns, start=2 if timed else 1):
            cells = np.array([float(r[j]) for r in rows])
            values = f[column].to_numpy()
            assert values.dtype == np.float64
            assert (values == cells).all() and (np.signbit(values) == np.signbit(cells)).all(), \
                (s, column)
        for r, when in zip(rows, f.index):
            if r[0] and (not timed or r[1]) and r[0] < "2262-04-11":
                assert str(when) == (f"{r[0]} {r[1]}" if timed else f"{r[0]} 00:00:00")
            else:  # no valid date or time, or one pandas cannot hold
                assert when is pd.NaT
        stored = dat2csv.read_frame(path, s.price_file, invalid="keep")
        a = s.read()
        for column in stored.columns:
            assert stored[column].dtype == np.float32
            assert (stored[column].to_numpy().view(np.uint32)
                    == a[column.lower()].view(np.uint32)).all()


RANGES = [("2001-03-16", "2001-03-16"), ("2001-03-16", None), (None, "2001-03-15"),
          ("2030-01-01", None), (None, "1999-12-31"), ("2001-03-17", "2001-04-30")]


@pytest.mark.parametrize("first, last", RANGES)
def test_date_ranges_pick_the_rows_of_from_and_to(first, last, demo, directories, tmp_path):
    args = ([f"--from={first}"] if first else []) + ([f"--to={last}"] if last else [])
    day = datetime.date.fromisoformat
    for path in (demo, directories["edges"]):
        tables = converted(path, tmp_path / path.name, *args)
        d = dat2csv.open(path)
        for s in d:
            if s.records == 0:
                continue
            table = tables.get(csv_name(s))
            want = len(table) - 1 if table else 0
            for start, end in ((first, last),
                               (first and day(first), last and day(last)),
                               (first and datetime.datetime.fromisoformat(first),
                                last and datetime.datetime.fromisoformat(last + " 23:59:59"))):
                got = s.to_pandas(start=start, end=end, invalid="keep")
                assert len(got) == want, (s, start, end)
                assert len(s.read(start, end=end)) == want
                for t, r in zip(got.index, table[1:] if table else []):
                    # NaT: a valid date without a valid time, or a date pandas cannot hold
                    assert str(t.date()) == r[0] if t is not pd.NaT else \
                        (r[1] == "" or r[0] >= "2262-04-11")


def test_a_datetime_picks_rows_by_their_time(demo):
    s = dat2csv.open(demo)["IBM"]
    whole = s.to_pandas()
    part = s.to_pandas(start=whole.index[10], end=whole.index[20].to_pydatetime())
    assert list(part.index) == list(whole.index[10:21])
    with pytest.raises(ValueError, match="YYYY-MM-DD"):
        s.to_pandas(start="15/03/2001")
    with pytest.raises(TypeError):
        s.to_pandas(start=20010315)


def test_invalid_rows_are_dropped_kept_or_raised_as_told(directories, tmp_path):
    path = directories["edges"]
    r = subprocess.run([program(), "-a", "-o", str(tmp_path), "-s", "EDGE", str(path)],
                       capture_output=True, text=True)
    assert "4 rows with an invalid date or time" in r.stderr
    s = dat2csv.open(path)["EDGE"]
    assert s.invalid_rows == 4
    with pytest.warns(dat2csv.InvalidRowsWarning, match="4 rows"):
        dropped = s.to_pandas()
    assert len(dropped) == 3 and dropped.index[:2].is_monotonic_increasing
    assert dropped.index.isna().tolist() == [False, False, True]  # pandas cannot hold 2262-12-31
    kept = s.to_pandas(invalid="keep")
    assert len(kept) == 7 and kept.index.isna().sum() == 5
    with pytest.raises(dat2csv.InvalidRowsError, match="4 rows"):
        s.to_pandas(invalid="raise")
    # A security with no valid row: an empty frame, which resamples to an empty one.
    with pytest.warns(dat2csv.InvalidRowsWarning, match="3 rows"):
        none = dat2csv.read_frame(path, "BAD")
    assert len(none) == 0 and isinstance(none.index, pd.DatetimeIndex)
    assert len(none.resample("W").agg({"Close": "last"})) == 0
    # A date range leaves out the rows without a date first, as --from does.
    with pytest.warns(dat2csv.InvalidRowsWarning, match="2 rows"):
        assert len(dat2csv.read_frame(path, "EDGE", start="2001-03-15")) == 3
    for bad in ({"dtype": "float16"}, {"invalid": "ignore"}):
        with pytest.raises(ValueError):
            s.to_pandas(**bad)


def test_columns_are_chosen_by_their_csv_names(demo):
    f = dat2csv.read_frame(demo, "IBM", columns=["Close", "Volume"])
    assert list(f.columns) == ["Close", "Volume"]
    with pytest.raises(KeyError, match="close"):
        dat2csv.read_frame(demo, "IBM", columns=["close"])
    with pytest.raises(KeyError, match="its columns: Open, High, Low, Close, Volume"):
        dat2csv.read_frame(demo, "IBM", columns=["OI", "Close"])  # a 7-field security: no OI
    # The whole directory's frame takes the union: NaN where a security lacks one.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        both = dat2csv.read_frames(demo, columns=["OI", "Close"])
    assert list(both.columns) == ["OI", "Close"] and both.loc["IBM", "OI"].isna().all()


def test_read_frames_is_the_whole_directory_in_one_frame(demo, tmp_path):
    with pytest.warns(dat2csv.SkippedWarning,
                      match=r"LKOH \(.*f5.dat\): cannot open: No such file"):
        f = dat2csv.read_frames(demo)
    assert f.index.names == ["Name", "Datetime"]
    assert list(f.index.levels[0]) == ["IBM", "MSFT", "SBER"]
    assert list(f.columns) == list(dat2csv.COLUMNS)
    d = dat2csv.open(demo)
    for name in ("IBM", "MSFT", "SBER"):
        one = dat2csv.read_frame(demo, name)
        part = f.loc[name]
        assert len(part) == len(one) == d[name].records
        for column in one.columns:
            assert (part[column].to_numpy() == one[column].to_numpy()).all()
        for column in set(dat2csv.COLUMNS) - set(one.columns):
            assert part[column].isna().all()
        assert part[list(one.columns)].dtypes.eq(np.float32).all()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        every = dat2csv.read_frames(demo, all_periods=True, dtype="float64")
        some = dat2csv.read_frames(demo, names=["?BM", "f3.dat"], start="2001-03-16",
                                   end="2001-03-16", columns=["Close"])
    assert list(every.index.get_level_values(0).unique()) == ["IBM", "MSFT", "SBER", "GAZP"]
    assert list(some.columns) == ["Close"] and list(some.index.levels[0]) == ["IBM", "SBER"]
    none = dat2csv.read_frames(demo, names=["NONE*"])
    assert none.shape == (0, 6) and none.index.names == ["Name", "Datetime"]
    tables = converted(demo, tmp_path / "range", "-s", "?BM", "-s", "f3.dat",
                       "--from=2001-03-16", "--to=2001-03-16")
    assert len(some) == sum(len(t) - 1 for t in tables.values())


@pytest.mark.parametrize("which", ["demo", "random", "edges"])
def test_read_frames_is_the_frames_of_read_frame_one_after_another(which, directories):
    """The long frame's own index (codes and levels made natively) against pandas' concat
    of the securities' frames, NaT and dates beyond pandas' range among them."""
    path = directories[which]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for invalid, dtype in (("keep", "float32"), ("drop", "float64")):
            f = dat2csv.read_frames(path, invalid=invalid, dtype=dtype, all_periods=True)
            d = dat2csv.open(path)
            names = list(dict.fromkeys(n for n in f.index.get_level_values(0)))
            parts = [dat2csv.read_frame(path, d.find(n).price_file, invalid=invalid, dtype=dtype)
                     .rename_axis("Datetime").reindex(columns=f.columns) for n in names]
            expected = pd.concat(parts, keys=names, names=["Name", "Datetime"])
            assert list(map(str, f.index)) == list(map(str, expected.index))
            assert list(f.index.get_level_values(1).isna()) == \
                list(expected.index.get_level_values(1).isna())
            assert f.loc[names[0]].shape == expected.loc[names[0]].shape
            assert np.array_equal(f.to_numpy(), expected.to_numpy().astype(dtype), equal_nan=True)


def test_a_directory_behaves_like_a_mapping(tmp_path):
    row = [1010315, 93000, 1, 2, 3, 4, 5]
    write_directory(tmp_path, [
        {"number": 1, "name": b"IBM", "fields": 7, "rows": [row]},
        {"number": 2, "name": b"IBM", "period": "D", "fields": 6, "rows": [row[:1] + row[2:]]},
        {"number": 3, "name": b"P", "fields": 7, "rows": [row]},
        {"number": 4, "name": b"p", "fields": 7, "rows": [row, row]}])
    d = dat2csv.open(tmp_path)
    assert len(d) == 4 and [s.file_number for s in d] == [1, 2, 3, 4]
    assert d["IBM"] is d[0] and d["ibm"] is d[0] and d["f2.dat"] is d[1]
    assert "IBM" in d and "XYZ" not in d and 3 not in d
    with pytest.raises(KeyError):
        d["XYZ"]
    assert d.get("XYZ") is None and d.get("ibm") is d[0]
    assert d.find("IBM", period="D") is d[1] and d.find("IBM", "W") is None
    assert d.find_all("IBM") == [d[0], d[1]]
    assert d.find("p") is d[3] and d.find("P") is d[2]   # the exact name first
    assert d.find_all("P") == [d[2]]
    with pytest.raises(TypeError):
        d.find(b"IBM")
    with pytest.raises(ValueError, match="f1.dat.*f2.dat"):
        dat2csv.read_frame(tmp_path, "IBM")
    with pytest.raises(KeyError, match="XYZ"):
        dat2csv.read_frame(tmp_path, "XYZ")
    assert len(dat2csv.read_frame(tmp_path, "p")) == 2


def test_objects_close_pickle_and_keep_their_path(demo, tmp_path, monkeypatch):
    monkeypatch.chdir(demo.parent)
    with dat2csv.open(demo.name) as d:
        assert d.path == str(demo) and os.path.isabs(d.path)
        s = d["SBER"]
        assert len(s) == s.records == 800
        monkeypatch.chdir(tmp_path)
        assert len(s.read()) == 800          # a later chdir moves nothing
        again = pickle.loads(pickle.dumps(s))
        assert again.name == "SBER" and again.read().tobytes() == s.read().tobytes()
        assert len(pickle.loads(pickle.dumps(d))) == len(d)
    with pytest.raises(ValueError, match="closed"):
        s.read()
    with pytest.raises(TypeError):
        dat2csv.open(demo)[0].read(0, 10, True)
    text = dat2csv.Damage.__doc__
    for flag in dat2csv.Damage._fields:
        assert flag in text


def test_paths_are_str_bytes_or_path_like_and_never_hold_a_nul(demo, tmp_path):
    for path in (str(demo), os.fsencode(demo), demo):
        assert len(dat2csv.open(path)) == 5
    # A name that is not UTF-8 is the system's bytes, as os.fsencode gives them back.
    odd = os.fsencode(tmp_path) + b"/\xff\xfe"
    os.mkdir(odd)
    for f in demo.iterdir():
        (Path(os.fsdecode(odd)) / f.name).write_bytes(f.read_bytes())
    d = dat2csv.open(odd)
    assert os.fsencode(d.path) == odd and len(d["SBER"].read()) == 800
    with pytest.raises(FileNotFoundError) as e:
        d["LKOH"].read()
    assert os.fsencode(e.value.filename) == odd + b"/f5.dat"
    with pytest.raises(FileNotFoundError) as e:
        dat2csv.open(odd + b"/none")
    assert os.fsencode(e.value.filename) == odd + b"/none/master"
    for path in (str(demo) + "\0x", os.fsencode(demo) + b"\0"):
        with pytest.raises(ValueError, match="NUL"):
            dat2csv.open(path)


def test_a_damaged_master_is_told_once(tmp_path):
    (tmp_path / "master").write_bytes(b"short")
    with pytest.raises(dat2csv.DamagedError) as e:
        dat2csv.open(tmp_path)
    assert e.value.errno is None and e.value.filename == str(tmp_path / "master")
    assert str(e.value).count(str(tmp_path / "master")) == 1


def test_without_pandas_a_frame_says_what_to_install(demo):
    code = (f"import sys; sys.modules['pandas'] = None; import dat2csv\n"
            f"try:\n    dat2csv.open({str(demo)!r})['IBM'].to_pandas()\n"
            f"except ImportError as e:\n    print(e)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=os.environ).stdout
    assert "python3-pandas" in out
