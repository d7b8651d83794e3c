#!/usr/bin/python3
"""The Python module's benchmark, on a data directory (the full one: 255 securities of 65534
records of 8 fields), in one interleaved run: every security into numpy arrays through the
module; the C++ columnar read of the same records (bench_read); a numpy reader written the
way a user would (np.fromfile per price file, a vectorised MBF conversion); pandas.read_csv
of the iso CSVs; then to_pandas() of one security and the peak memory of a read against the
arrays it returns.

    bench_read.py DIR BENCH_READ ISO_CSV_DIR [RUNS]
"""

import gc
import statistics
import subprocess
import sys
import time
import tracemalloc
from pathlib import Path

import numpy as np
import pandas as pd

import dat2csv

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from fixtures import numpy_read  # noqa: E402


def module_read(directory):
    d = dat2csv.open(directory)
    return sum(len(s.read()) for s in d)


def numpy_reader(directory):
    d = dat2csv.open(directory)  # the index only; every record through np.fromfile
    n = 0
    for s in d:
        if s.records:
            n += len(numpy_read(Path(directory) / s.price_file, s.record_length, 8, s.records))
    return n


def read_csvs(csv_dir):
    return sum(len(pd.read_csv(f)) for f in sorted(Path(csv_dir).glob("*.csv")))


def timed(f):
    gc.collect()
    start = time.perf_counter()
    n = f()
    return time.perf_counter() - start, n


def main(argv):
    directory, bench_read, csv_dir = argv[1], argv[2], argv[3]
    runs = int(argv[4]) if len(argv) > 4 else 3

    def cpp():
        seconds, records = subprocess.run([bench_read, directory], check=True,
                                          capture_output=True, text=True).stdout.split()
        return float(seconds), int(records)

    times = {"module read()": [], "C++ columnar read": [], "numpy reader": [],
             "pandas.read_csv (iso)": []}
    records = {}
    for _ in range(runs):  # interleaved: A B C D A B C D ...
        for name, f in (("module read()", lambda: timed(lambda: module_read(directory))),
                        ("C++ columnar read", cpp),
                        ("numpy reader", lambda: timed(lambda: numpy_reader(directory))),
                        ("pandas.read_csv (iso)", lambda: timed(lambda: read_csvs(csv_dir)))):
            seconds, n = f()
            times[name].append(seconds)
            records[name] = n
    cpp_median = statistics.median(times["C++ columnar read"])
    print(f"{'what':24} {'median s':>9} {'min s':>8} {'max s':>8} {'/ C++':>7} {'records':>10}")
    for name, t in times.items():
        print(f"{name:24} {statistics.median(t):9.3f} {min(t):8.3f} {max(t):8.3f} "
              f"{statistics.median(t) / cpp_median:7.2f} {records[name]:10d}")

    s = max(dat2csv.open(directory), key=lambda s: s.records)
    frames = [timed(lambda: len(s.to_pandas()))[0] for _ in range(10)]
    print(f"to_pandas() of {s.records} records: median {statistics.median(frames) * 1000:.1f} ms")
    tracemalloc.start()
    a = s.read()
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    print(f"read() of {s.records} records: peak {peak / 2**20:.2f} MiB for an array of "
          f"{a.nbytes / 2**20:.2f} MiB (+{(peak - a.nbytes) / 2**20:.2f} MiB)")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
