#!/usr/bin/python3
"""A plot of the daily closes of every intraday security of a data directory, with pandas
and matplotlib, into a PNG file: plot_closes.py DIR OUT.png"""

import sys
import warnings
from typing import List

import matplotlib

import dat2csv

matplotlib.use("Agg")  # a file, no window

import matplotlib.pyplot as plt  # noqa: E402


def main(argv: List[str]) -> int:
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always", dat2csv.SkippedWarning)
        frames = dat2csv.read_frames(argv[1], columns=["Close"], dtype="float64")
    for w in told:
        print(f"plot_closes.py: {w.message}", file=sys.stderr)
    closes = frames["Close"].unstack(level="Name").resample("D").last().dropna(how="all")
    axes = closes.plot(figsize=(8, 4.5), title="Daily closes")
    axes.set_xlabel("")
    axes.figure.tight_layout()
    plt.savefig(argv[2], dpi=100)
    print(f"{argv[2]}: {len(closes.columns)} securities, {len(closes)} days")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
