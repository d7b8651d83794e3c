#!/usr/bin/python3
"""Weekly bars (open, high, low, close, volume) of a security from its intraday records, with
pandas: weekly_ohlc.py DIR NAME (a security's name or price file)."""

import sys
from typing import List

import dat2csv


def main(argv: List[str]) -> int:
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        frame = dat2csv.read_frame(argv[1], argv[2], dtype="float64")
    except (KeyError, ValueError, OSError) as e:
        print(f"weekly_ohlc.py: {e}", file=sys.stderr)
        return 1
    weeks = frame.resample("W-FRI").agg(
        {"Open": "first", "High": "max", "Low": "min", "Close": "last", "Volume": "sum"})
    weeks = weeks.dropna()
    for week, bar in weeks.iterrows():
        print(f"week to {week.date()} open {bar.Open:.4f} high {bar.High:.4f} "
              f"low {bar.Low:.4f} close {bar.Close:.4f} volume {bar.Volume:.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
