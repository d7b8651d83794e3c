"""The Python module: every value as the library reads it, dates and NaT at the calendar's
edges, slices, each exception with its errno and filename, and Ctrl-C during a read."""

import errno
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest

import dat2csv
from fixtures import numpy_read, random_directory, write_directory



def bits(a):
    return np.asarray(a, dtype=np.float32).view(np.uint32)


def layout(security):
    """The fields a record of the security has, as the library reads them."""
    names = ["date"] + (["time"] if security.period == "I" else [])
    opened = security.fields > (6 if security.period == "I" else 5)
    oi = security.fields > (7 if security.period == "I" else 6)
    names += (["open"] if opened else []) + ["high", "low", "close", "volume"]
    return names + (["oi"] if oi else [])


@pytest.mark.parametrize("which", ["demo", "random"])
def test_every_value_as_the_library_reads_it(which, demo, tmp_path):
    path = demo if which == "demo" else random_directory(tmp_path / "random")
    d = dat2csv.open(path)
    assert len(d) > 0
    for s in d:
        if s.records == 0:
            continue
        a = s.read(raw=True)
        assert len(a) == s.records
        names = layout(s)
        stored = numpy_read(path / s.price_file, s.record_length, len(names), s.records)
        for i, name in enumerate(names):
            if name in ("date", "time"):
                continue
            assert (bits(a[name]) == bits(stored[:, i])).all(), (s, name)
        assert (bits(a["raw_date"]) == bits(stored[:, 0])).all()
        if "time" in names:
            assert (bits(a["raw_time"]) == bits(stored[:, 1])).all()


def edges(path):
    rows = [
        [101, 0, 1, 2, 3, 4],             # 1900-01-01 00:00:00
        [1000229, 235959, 1, 2, 3, 4],    # 2000-02-29 23:59:59
        [1010229, 93000, 1, 2, 3, 4],     # 2001-02-29: no date
        [1010315, 240000, 1, 2, 3, 4],    # no time
        [3621231, 120000, 1, 2, 3, 4],    # 2262-12-31: beyond pandas' nanoseconds
        [8091231, 120000, 1, 2, 3, 4],    # 2709-12-31 (later ones do not fit a single exactly)
        [1010315.5, 93000, 1, 2, 3, 4],   # a fraction: no date
    ]
    write_directory(path, [{"number": 1, "name": b"EDGE", "fields": 6, "rows": rows}])
    return dat2csv.open(path)


def test_dates_and_nat_at_the_edges(tmp_path):
    s = edges(tmp_path / "edges")[0]
    a = s.read()
    expected = ["1900-01-01", "2000-02-29", "NaT", "2001-03-15", "2262-12-31", "2709-12-31",
                "NaT"]
    assert [str(x) for x in a["date"]] == expected
    assert a["time"][0] == np.timedelta64(0, "s")
    assert a["time"][1] == np.timedelta64(86399, "s")
    assert np.isnat(a["time"][3])
    f = s.to_pandas(invalid="keep")
    assert f.index.name == "Datetime"
    assert list(f.columns) == ["High", "Low", "Close", "Volume"]
    assert str(f.index[1]) == "2000-02-29 23:59:59"
    assert f.index.isna().tolist() == [False, False, True, True, True, True, True]


def test_slices(demo):
    s = dat2csv.open(demo).find("IBM")
    whole = s.read()
    for start, stop in [(0, 10), (100, 200), (1490, None), (None, 5), (-5, None), (10, 5),
                        (2000, 3000)]:
        part = s.read(start=start, stop=stop)
        assert part.tobytes() == whole[start:stop].tobytes(), (start, stop)


def test_names_and_damage(demo):
    d = dat2csv.open(demo)
    assert [s.name for s in d] == ["IBM", "MSFT", "SBER", "GAZP", "LKOH"]
    assert d.find("sber") is d[2] and d.find("F3.DAT") is d[2] and d.find("X") is None
    assert d[0].raw_name == b"IBM     "
    assert d[3].period == "D" and d[0].fields == 7 and d[0].record_length == 28
    assert d[4].damage.price_file_missing and not d[0].damage.price_file_missing


def test_each_failure_is_pythons_own(demo, tmp_path):
    with pytest.raises(FileNotFoundError) as e:
        dat2csv.open(tmp_path / "nothere")
    assert e.value.errno == errno.ENOENT
    assert e.value.filename == str(tmp_path / "nothere" / "master")
    (tmp_path / "file").write_text("not a directory")
    with pytest.raises(NotADirectoryError) as e:
        dat2csv.open(tmp_path / "file")
    assert e.value.errno == errno.ENOTDIR
    damaged = tmp_path / "damaged"
    damaged.mkdir()
    (damaged / "master").write_bytes(b"short")
    (damaged / "emaster").write_bytes(bytes(192))
    with pytest.raises(dat2csv.DamagedError) as e:
        dat2csv.open(damaged)
    assert isinstance(e.value, OSError)
    assert e.value.filename == str(damaged / "master")
    lkoh = dat2csv.open(demo).find("LKOH")
    with pytest.raises(FileNotFoundError) as e:
        lkoh.read()
    assert e.value.filename == str(demo / "f5.dat")
    few = tmp_path / "few"
    write_directory(few, [{"number": 1, "name": b"FOUR", "period": "D", "fields": 4,
                           "rows": [[1010315, 1, 2, 3]]}])
    assert len(dat2csv.open(few)[0].read()) == 0


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0,
                    reason="needs root to read as another user")
def test_no_permission(demo, tmp_path):
    locked = tmp_path / "locked"
    locked.mkdir(mode=0o700)
    for f in demo.iterdir():
        (locked / f.name).write_bytes(f.read_bytes())
    os.chmod(tmp_path, 0o755)
    code = textwrap.dedent(f"""
        import os, sys
        os.setgid(65534); os.setuid(65534)
        import dat2csv
        try:
            dat2csv.open({str(locked)!r})
        except PermissionError as e:
            sys.exit(0 if e.errno == 13 and e.filename.endswith("master") else 2)
        sys.exit(1)
    """)
    assert subprocess.run([sys.executable, "-c", code], env=os.environ).returncode == 0


def test_ctrl_c_during_a_long_read_raises_keyboard_interrupt(tmp_path):
    """Ctrl-C arriving while the native code reads stops the read between its chunks: the
    records after the first chunk are never written. Another process sends it while reads go
    on one after another (no thread of the reader's own, which would need the GIL to run);
    without the native check of signals the whole array would be filled first."""
    big = tmp_path / "big"
    rows = [[1010315, 93000, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5]] * 65534
    write_directory(big, [{"number": 1, "name": b"BIG", "fields": 8, "rows": rows}])
    code = textwrap.dedent(f"""
        import os, signal, subprocess, sys
        before = signal.getsignal(signal.SIGINT)
        import numpy as np
        import dat2csv
        # The module installs no handler of its own.
        assert signal.getsignal(signal.SIGINT) is before
        # Ctrl-C as an interactive Python has it, whatever this process inherited (a shell
        # starts background jobs with SIGINT ignored, and Python then leaves it so).
        signal.signal(signal.SIGINT, signal.default_int_handler)
        d = dat2csv.open({str(big)!r})
        s = d[0]
        array = np.full(s.records, np.nan, dtype=s.dtype())
        kill = "import os, signal, sys, time; time.sleep(0.02); os.kill(int(sys.argv[1]), signal.SIGINT)"
        # A signal that lands between two reads (all or none of the array written) is tried
        # again.
        for attempt in range(20):
            killer = subprocess.Popen([sys.executable, "-c", kill, str(os.getpid())])
            try:
                while True:
                    array["close"] = np.nan
                    d._native.read(s.index, 0, array)
            except KeyboardInterrupt:
                killer.wait()
                written = int((~np.isnan(array["close"])).sum())
                if 0 < written < s.records:  # stopped between chunks
                    assert len(s.read()) == 65534  # still usable afterwards
                    sys.exit(0)
        sys.exit(1)
    """)
    result = subprocess.run([sys.executable, "-c", code], env=os.environ, timeout=120)
    assert result.returncode == 0


def test_help_is_readable():
    text = dat2csv.__doc__ + dat2csv.Security.read.__doc__ + dat2csv.open.__doc__
    assert "numpy" in text and "OSError" in text
    assert dat2csv.__version__ == os.environ.get("DAT2CSV_VERSION", dat2csv.__version__)


def test_the_example_prints_what_the_cpp_example_prints(demo):
    examples = Path(__file__).resolve().parents[2] / "examples"
    out = subprocess.run([sys.executable, str(examples / "daily_summary.py"), str(demo), "SBER"],
                         check=True, capture_output=True, text=True, env=os.environ).stdout
    assert out == (examples / "daily.expected").read_text()


def test_the_analysts_examples_run(demo, tmp_path):
    examples = Path(__file__).resolve().parents[2] / "examples"
    weeks = subprocess.run([sys.executable, str(examples / "weekly_ohlc.py"), str(demo), "IBM"],
                           check=True, capture_output=True, text=True, env=os.environ).stdout
    first = dat2csv.read_frame(demo, "IBM", dtype="float64")
    assert weeks.startswith(f"week to 2001-03-16 open {first.Open.iloc[0]:.4f} ")
    pytest.importorskip("matplotlib")
    plot = tmp_path / "closes.png"
    subprocess.run([sys.executable, str(examples / "plot_closes.py"), str(demo), str(plot)],
                   check=True, capture_output=True, env=os.environ)
    assert plot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

