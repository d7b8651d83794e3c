#!/usr/bin/python3
"""The float64 frames of a whole data directory against its iso CSVs, every cell: each value
must be float() of its cell (pandas.read_csv with round_trip, which parses as float() does),
sign of zero included. The tests check the demo and a directory of random bytes; this checks
a full one (scripts/bench runs it on build/bench/full).

    check_float64.py DIR ISO_CSV_DIR
"""

import sys
import warnings
from pathlib import Path

import numpy as np
import pandas as pd

import dat2csv


def main(argv):
    directory, csv_dir = argv[1], Path(argv[2])
    cells = files = 0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", dat2csv.InvalidRowsWarning)
        for s in dat2csv.open(directory):
            path = csv_dir / f"{s.name}.csv"
            if s.period != "I" or not path.exists():
                continue
            frame = dat2csv.read_frame(directory, s.price_file, dtype="float64", invalid="keep")
            table = pd.read_csv(path, float_precision="round_trip", keep_default_na=False,
                                dtype={c: str for c in ("Date", "Time")})
            if list(table.columns[2:]) != list(frame.columns) or len(table) != len(frame):
                print(f"{path}: {list(table.columns)} of {len(table)} rows, the frame "
                      f"{list(frame.columns)} of {len(frame)}")
                return 1
            for column in frame.columns:
                want = table[column].to_numpy(dtype=np.float64)
                got = frame[column].to_numpy()
                if not ((got == want) & (np.signbit(got) == np.signbit(want))).all():
                    row = int(np.argmax((got != want) | (np.signbit(got) != np.signbit(want))))
                    print(f"{path}: {column} of row {row + 1}: {got[row]!r}, the CSV {want[row]!r}")
                    return 1
                cells += len(got)
            files += 1
    print(f"float64 frames: {cells} cells of {files} CSV files, each float() of its cell")
    return 0 if files else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
