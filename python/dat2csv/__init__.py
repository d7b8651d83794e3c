"""The securities of a price data directory as numpy arrays and pandas frames.

A data directory holds an index file ``master`` (and ``emaster``) and one price file
``fN.dat`` per security, of 4-byte reals in Microsoft Binary Format. This module reads them
exactly, read only, with the rules of the dat2csv converter for damaged files::

    import dat2csv
    d = dat2csv.open("path/to/data")        # a Directory: len(d), d[i], iteration
    s = d.find("SBER")                      # by name or price file ("f3.dat"); None if absent
    a = s.read()                            # a numpy structured array, one element a record
    f = s.to_pandas()                       # a pandas DataFrame indexed by date and time

Failures are Python's own exceptions: a missing directory or ``master`` raises
FileNotFoundError, no permission PermissionError, a file given as the directory
NotADirectoryError, each with ``errno`` and ``filename``; a damaged ``master`` raises
DamagedError. What the command line only warns of opens, and the Directory tells it:
``fewer_entries`` (``master`` lists more entries than it holds; the whole ones are read) and
``emaster_missing`` (none of ``emaster`` is needed).
"""

from typing import Iterator, NamedTuple, Optional

import numpy as np

from . import _dat2csv

__all__ = ["open", "Directory", "Security", "Damage", "DamagedError", "__version__"]
__version__ = _dat2csv.version


class DamagedError(OSError):
    """A file of the data directory is damaged (``master`` shorter than its header)."""


def _raise(failure) -> None:
    if failure is None:
        return
    kind, code, path, message = failure
    if kind == "damaged":
        raise DamagedError(code, message, path)
    import os

    # OSError picks the subclass of the errno: FileNotFoundError, PermissionError, ...
    raise OSError(code, os.strerror(code) if code else message, path)


class Damage(NamedTuple):
    """What is wrong with a security: the facts the converter warns of."""

    price_file_missing: bool
    too_few_fields: bool
    record_too_short: bool
    short_header: bool
    whole_records_only: bool


class Security:
    """One security of a Directory, as its index entry and its price file tell.

    Attributes: ``name`` (as its CSV file is named, in UTF-8), ``raw_name`` (the 8 bytes as
    stored, code page 866), ``price_file``, ``file_number``, ``period`` ('I' intraday, 'D',
    'W', ...), ``fields`` (the field count), ``record_length``, ``records`` (those that can be
    read) and ``damage``.
    """

    def __init__(self, directory: "Directory", native) -> None:
        self._directory = directory
        self._native = native
        self.index = native.index
        self.name = native.name
        self.raw_name = native.raw_name
        self.price_file = native.price_file
        self.file_number = native.file_number
        self.period = native.period
        self.fields = native.fields
        self.record_length = native.record_length
        self.records = native.records
        d = native.damage
        self.damage = Damage(d.price_file_missing, d.too_few_fields, d.record_too_short,
                             d.short_header, d.whole_records_only)

    def __repr__(self) -> str:
        return (f"<Security {self.name} {self.price_file} period {self.period} "
                f"{self.fields} fields {self.records} records>")

    def dtype(self, raw: bool = False) -> np.dtype:
        """The dtype read() gives: date, time (intraday), the prices, volume and oi the field
        count has, and with raw the stored date and time fields."""
        n = self._native
        columns = [("date", "M8[D]")]
        if n.has_time:
            columns.append(("time", "m8[s]"))
        if n.has_open:
            columns.append(("open", "f4"))
        columns += [("high", "f4"), ("low", "f4"), ("close", "f4"), ("volume", "f4")]
        if n.has_oi:
            columns.append(("oi", "f4"))
        if raw:
            columns.append(("raw_date", "f4"))
            if n.has_time:
                columns.append(("raw_time", "f4"))
        return np.dtype(columns)

    def read(self, start: Optional[int] = None, stop: Optional[int] = None,
             raw: bool = False) -> np.ndarray:
        """The records [start, stop) as a numpy structured array, without reading the rest.

        ``date`` is datetime64[D] and ``time`` timedelta64[s], NaT where the field names no
        valid date or time of day; the prices, ``volume`` and ``oi`` are the stored float32
        values exactly. With raw, ``raw_date`` and ``raw_time`` hold the stored fields.
        Raises the OSError of the price file when it cannot be opened; a security with too
        few fields for a layout gives an empty array.
        """
        first, last, _ = slice(start, stop).indices(self.records)
        count = max(0, last - first)
        array = np.empty(count, dtype=self.dtype(raw))
        if self.damage.price_file_missing or self.records > 0:
            _raise(self._directory._native.read(self.index, first, array))
        return array

    def to_pandas(self):
        """The records as a pandas DataFrame, indexed by a DatetimeIndex named ``datetime``
        (date plus time; NaT where either is invalid or the date lies beyond what pandas can
        hold), with the price columns, ``volume`` and ``oi``."""
        import pandas as pd

        a = self.read()
        when = a["date"].astype("M8[s]")
        if "time" in a.dtype.names:
            when = when + a["time"]
        # pandas holds nanoseconds in 64 bits: 1677-09-21 to 2262-04-11.
        inside = (when >= np.datetime64("1677-09-22", "s")) & (when <= np.datetime64("2262-04-10", "s"))
        when = np.where(inside, when, np.datetime64("NaT"))
        index = pd.DatetimeIndex(when.astype("M8[ns]"), name="datetime")
        names = [n for n in a.dtype.names if n not in ("date", "time")]
        return pd.DataFrame({n: a[n] for n in names}, index=index)


class Directory:
    """A data directory open for reading: ``len(d)``, ``d[i]`` and iteration in index order.

    ``fewer_entries``: ``master`` names more entries than it holds (only the whole ones are
    read); ``emaster_missing``: ``emaster`` is missing or unreadable (none of it is needed)."""

    def __init__(self, path: str) -> None:
        self.path = path
        self._native = _dat2csv._Directory()
        _raise(self._native.open(str(path)))
        self._securities = [Security(self, s) for s in self._native.securities()]
        self.fewer_entries: bool = self._native.fewer_entries()
        self.emaster_missing: bool = self._native.emaster_missing()

    def __len__(self) -> int:
        return len(self._securities)

    def __getitem__(self, i: int) -> Security:
        return self._securities[i]

    def __iter__(self) -> Iterator[Security]:
        return iter(self._securities)

    def __repr__(self) -> str:
        return f"<Directory {self.path!r}: {len(self)} securities>"

    def find(self, name: str) -> Optional[Security]:
        """The first security of that name (as in its CSV name, ASCII letters in either case,
        as ``dat2csv -s`` matches it) or price file ("f3.dat"); None if there is none."""
        index = self._native.find(name)
        return None if index is None else self._securities[index]


def open(path) -> Directory:  # noqa: A001 - the module's one entry, as io.open is
    """Opens the data directory at path (a str or os.PathLike) for reading."""
    import os

    return Directory(os.fspath(path))
