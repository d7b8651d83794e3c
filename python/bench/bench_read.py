#!/usr/bin/python3
"""The Python module's benchmark, on a data directory (the full one: 255 securities of 65534
records of 8 fields), in one interleaved run, each against np.fromfile of the same price files
(the bytes alone, no conversion): every security into numpy arrays through read(); the whole
directory as one frame (read_frames, float32 and float64); the C++ columnar read of the same
records (bench_read); a numpy reader written the way a user would (np.fromfile and a
vectorised MBF conversion); pandas.read_csv of the iso CSVs. Then the frame of the largest
security (to_pandas, float32 against float64) and the peak memory of a read against the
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


def fromfile(directory):
    d = dat2csv.open(directory)  # the index only; the price files' bytes, unconverted
    return sum(len(np.fromfile(Path(directory) / s.price_file, dtype=np.uint8)) // s.record_length - 1
               for s in d if s.records)


def frames(directory, dtype):
    return len(dat2csv.read_frames(directory, dtype=dtype))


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

    cases = (("np.fromfile (bytes)", lambda: timed(lambda: fromfile(directory))),
             ("module read()", lambda: timed(lambda: module_read(directory))),
             ("read_frames float32", lambda: timed(lambda: frames(directory, "float32"))),
             ("read_frames float64", lambda: timed(lambda: frames(directory, "float64"))),
             ("C++ columnar read", cpp))
    # The slow readers, which churn through gigabytes, after the module's own figures: memory
    # they leave fragmented slows the first touch of the frames' large blocks.
    others = (("numpy reader", lambda: timed(lambda: numpy_reader(directory))),
              ("pandas.read_csv (iso)", lambda: timed(lambda: read_csvs(csv_dir))))
    # Warmed: memory this machine has never handed out before costs far more at its first
    # touch (a fresh virtual machine's pages are made ready then), which no reader should pay.
    np.ones(3 * 2**30 // 8)
    times = {name: [] for name, _ in cases + others}
    records = {}
    for group, repeat in ((cases, runs), (others, min(runs, 3))):
        for _ in range(repeat):  # interleaved: A B C ... A B C ...
            for name, f in group:
                seconds, n = f()
                times[name].append(seconds)
                records[name] = n
    floor = statistics.median(times["np.fromfile (bytes)"])
    print(f"{'what':24} {'median s':>9} {'min s':>8} {'max s':>8} {'/ fromfile':>10} {'records':>10}")
    for name, t in times.items():
        print(f"{name:24} {statistics.median(t):9.3f} {min(t):8.3f} {max(t):8.3f} "
              f"{statistics.median(t) / floor:10.2f} {records[name]:10d}")

    s = max(dat2csv.open(directory), key=lambda s: s.records)
    one = {"float32": [], "float64": []}
    for _ in range(max(10, runs)):
        for dtype in one:
            one[dtype].append(timed(lambda: len(s.to_pandas(dtype=dtype)))[0])
    f32, f64 = (statistics.median(one[k]) for k in ("float32", "float64"))
    print(f"to_pandas() of {s.records} records: float32 median {f32 * 1000:.2f} ms, float64 "
          f"{f64 * 1000:.2f} ms ({f64 / f32:.2f} x)")
    tracemalloc.start()
    a = s.read()
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    print(f"read() of {s.records} records: peak {peak / 2**20:.2f} MiB for an array of "
          f"{a.nbytes / 2**20:.2f} MiB (+{(peak - a.nbytes) / 2**20:.2f} MiB)")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
