#!/usr/bin/python3
"""The daily high, low and close of a security from its intraday records, with pandas:
daily_summary.py DIR NAME (a security's name or price file)."""

import sys
from typing import List

import dat2csv


def main(argv: List[str]) -> int:
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    security = dat2csv.open(argv[1]).find(argv[2])
    if security is None:
        print(f"daily_summary.py: no security {argv[2]} in {argv[1]}", file=sys.stderr)
        return 1
    frame = security.to_pandas(invalid="keep")
    frame = frame[frame.index.notna()]
    days = frame.groupby(frame.index.date).agg(
        high=("High", "max"), low=("Low", "min"), close=("Close", "last"), rows=("Close", "size"))
    for day, row in days.iterrows():
        print(f"{day} high {row.high:.4f} low {row.low:.4f} close {row.close:.4f} "
              f"({int(row.rows)} rows)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
