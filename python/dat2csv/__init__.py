"""The securities of a price data directory as numpy arrays and pandas frames.

A data directory holds an index file ``master`` (and ``emaster``) and one price file
``fN.dat`` per security, of 4-byte reals in Microsoft Binary Format. This module reads them
exactly, read only, with the rules of the dat2csv converter for damaged files::

    import dat2csv
    f = dat2csv.read_frame("path/to/data", "SBER")    # a pandas DataFrame, as the CSV has it
    w = f.resample("W").agg({"Open": "first", "High": "max", "Low": "min", "Close": "last"})

    with dat2csv.open("path/to/data") as d:           # a Directory, like a mapping of names
        s = d["SBER"]                                 # by name or price file; KeyError if absent
        a = s.read()                                  # a numpy structured array, a record each
        f = s.to_pandas(start="2001-03-01", end="2001-03-31", dtype="float64")
        every = dat2csv.read_frames(d.path)           # every intraday security, one long frame

Frames are named as the CSV header: columns ``Open`` (where the field count has it),
``High``, ``Low``, ``Close``, ``Volume`` and ``OI`` (likewise), indexed by a DatetimeIndex
named ``Datetime`` (date and time) for securities with a time field, ``Date`` for the others.
The structured arrays of read() keep the field names ``date``, ``time``, ``open``, ...,
``oi`` (and ``raw_date``, ``raw_time``).

Numbers: ``dtype="float32"`` (the default) gives the stored singles exactly;
``dtype="float64"`` gives the numbers the CSV prints, each single rounded as the CSV rounds
its column (four decimals for the prices and the Volume of a 6-field intraday security, whole
numbers for the other Volume and OI columns), then read back as the nearest double: each
equals ``float()`` of its CSV cell.

Dates: ``start`` and ``end`` (a date, a datetime or ``'YYYY-MM-DD'``, both inclusive) pick
the rows as the command line's ``--from`` and ``--to`` do: those whose date is valid and lies
in the range. Datetimes compare the date and time of a row that has a valid time.

Invalid rows (a date or time that names none, NaT): ``invalid="drop"`` (the default) drops
them with an InvalidRowsWarning giving their count, as the command line warns; ``"keep"``
keeps them with NaT in the index; ``"raise"`` raises InvalidRowsError.
``Security.invalid_rows`` counts them.

Failures are Python's own exceptions: a missing directory or ``master`` raises
FileNotFoundError, no permission PermissionError, a file given as the directory
NotADirectoryError, each with ``errno`` and ``filename``; a damaged ``master`` raises
DamagedError (``errno`` None). What the command line only warns of opens, and the Directory
tells it: ``fewer_entries`` (``master`` lists more entries than it holds; the whole ones are
read) and ``emaster_missing`` (none of ``emaster`` is needed). Paths are ``str``, ``bytes``
or ``os.PathLike``; a NUL in one is a ValueError.
"""

import datetime as _datetime
import errno as _errno
import os as _os
import warnings as _warnings
from typing import (Any, Dict, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union,
                    overload)

import numpy as np

from . import _dat2csv

__all__ = ["open", "read_frame", "read_frames", "Directory", "Security", "Damage",
           "DamagedError", "InvalidRowsError", "InvalidRowsWarning", "SkippedWarning",
           "COLUMNS", "__version__"]
__version__: str = _dat2csv.version

#: The frames' column names, in the CSV header's order.
COLUMNS: Tuple[str, ...] = ("Open", "High", "Low", "Close", "Volume", "OI")

PathLike = Union[str, bytes, "_os.PathLike[str]", "_os.PathLike[bytes]"]
DateLike = Union[_datetime.date, str]


class DamagedError(OSError):
    """A file of the data directory is damaged (``master`` shorter than its header).
    ``errno`` is None; ``filename`` names the file."""


class InvalidRowsError(ValueError):
    """Rows whose date or time names none, where ``invalid="raise"`` was asked."""


class InvalidRowsWarning(UserWarning):
    """Rows whose date or time names none were dropped (``invalid="drop"``)."""


class SkippedWarning(UserWarning):
    """A security that read_frames could not read, with why, as the command line tells it."""


def _raise(failure: Any) -> None:
    if failure is None:
        return
    kind, code, path, message = failure
    if kind == "damaged":
        e = DamagedError(message)
        e.filename = path
        raise e
    # OSError picks the subclass of the errno: FileNotFoundError, PermissionError, ...
    raise OSError(code, _os.strerror(code) if code else message, path)


def _path(path: PathLike) -> str:
    text = _os.fsdecode(_os.fspath(path))
    if "\0" in text:
        raise ValueError(f"a NUL in the path {text!r}")
    return text


class Damage(NamedTuple):
    """What is wrong with a security: the facts the converter warns of, each a bool.

    ``price_file_missing``: its price file cannot be opened (read() raises its OSError).
    ``too_few_fields``: fewer fields than its period's layout has; no records.
    ``record_too_short``: its records are shorter than the fields read; no records.
    ``short_header``: the price file is shorter than its header; no records.
    ``whole_records_only``: the header names records the file lacks; the whole ones are read.
    """

    price_file_missing: bool
    too_few_fields: bool
    record_too_short: bool
    short_header: bool
    whole_records_only: bool


def _day(value: Any, name: str) -> Tuple[np.datetime64, bool]:
    """A start or end as datetime64[s], and whether it was a datetime (not a day)."""
    if isinstance(value, str):
        try:
            value = _datetime.date.fromisoformat(value) if len(value) == 10 else \
                _datetime.datetime.fromisoformat(value)
        except ValueError:
            raise ValueError(f"{name}={value!r}: a date is written YYYY-MM-DD") from None
    if isinstance(value, _datetime.datetime):
        if value.tzinfo is not None:
            raise ValueError(f"{name}: the records have no time zone; give a naive datetime")
        return np.datetime64(value.replace(microsecond=0), "s"), True
    if isinstance(value, _datetime.date):
        return np.datetime64(value, "D").astype("M8[s]"), False
    raise TypeError(f"{name} takes a date, a datetime or 'YYYY-MM-DD', not {type(value).__name__}")


def _in_range(a: np.ndarray, start: Optional[DateLike], end: Optional[DateLike]) -> np.ndarray:
    """The rows of a structured array that a date range keeps, as --from and --to keep them."""
    keep = ~np.isnat(a["date"])
    days = a["date"].astype("M8[s]")
    when = days
    if "time" in a.dtype.names:
        # A datetime bound compares date and time; a row whose time names none, its date.
        timed = ~np.isnat(a["time"])
        when = np.where(timed, days + np.where(timed, a["time"], np.timedelta64(0, "s")), days)
    for bound, after in ((start, True), (end, False)):
        if bound is None:
            continue
        at, exact = _day(bound, "start" if after else "end")
        if exact:
            keep &= (when >= at) if after else (when <= at)
        else:
            keep &= (days >= at) if after else (days <= at)
    return keep


class Security:
    """One security of a Directory, as its index entry and its price file tell.

    Attributes: ``name`` (as its CSV file is named, in UTF-8), ``raw_name`` (the 8 bytes as
    stored, code page 866), ``price_file``, ``file_number``, ``period`` ('I' intraday, 'D',
    'W', ...), ``fields`` (the field count), ``record_length``, ``records`` (those that can be
    read, also ``len(s)``), ``columns`` (its frame's columns) and ``damage`` (see Damage).
    """

    def __init__(self, directory: "Directory", native: Any) -> None:
        self._directory = directory
        self._native = native
        self.index: int = native.index
        self.name: str = native.name
        self.raw_name: bytes = native.raw_name
        self.price_file: str = native.price_file
        self.file_number: int = native.file_number
        self.period: str = native.period
        self.fields: int = native.fields
        self.record_length: int = native.record_length
        self.records: int = native.records
        d = native.damage
        self.damage = Damage(d.price_file_missing, d.too_few_fields, d.record_too_short,
                             d.short_header, d.whole_records_only)
        self._invalid: Optional[int] = None

    def __repr__(self) -> str:
        return (f"<Security {self.name} {self.price_file} period {self.period} "
                f"{self.fields} fields {self.records} records>")

    def __len__(self) -> int:
        return self.records

    def __reduce__(self) -> Tuple[Any, Tuple[str, int]]:
        return (_security_at, (self._directory.path, self.index))

    @property
    def has_time(self) -> bool:
        """Whether its records have a time field (intraday)."""
        return bool(self._native.has_time)

    @property
    def columns(self) -> Tuple[str, ...]:
        """Its frame's columns: of ``COLUMNS``, those its field count has."""
        n = self._native
        return tuple(c for c in COLUMNS
                     if (c != "Open" or n.has_open) and (c != "OI" or n.has_oi))

    @property
    def invalid_rows(self) -> int:
        """The rows whose date, or time, names none (NaT): what the command line counts."""
        if self._invalid is None:
            a = self.read()
            bad = np.isnat(a["date"])
            if "time" in a.dtype.names:
                bad |= np.isnat(a["time"])
            self._invalid = int(bad.sum())
        return self._invalid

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

    def read(self, start: Union[int, DateLike, None] = None, stop: Optional[int] = None, *,
             end: Optional[DateLike] = None, raw: bool = False) -> np.ndarray:
        """The records as a numpy structured array, without reading the rest.

        ``start`` and ``stop`` as integers are record numbers, as in a slice: records
        [start, stop). ``start`` as a date, a datetime or ``'YYYY-MM-DD'``, and ``end``, pick
        the rows as the command line's ``--from`` and ``--to`` do (both inclusive).

        ``date`` is datetime64[D] and ``time`` timedelta64[s], NaT where the field names no
        valid date or time of day; the prices, ``volume`` and ``oi`` are the stored float32
        values exactly. With raw, ``raw_date`` and ``raw_time`` hold the stored fields.
        Raises the OSError of the price file when it cannot be opened; a security with too
        few fields for a layout gives an empty array.
        """
        first_date: Optional[DateLike] = None
        if start is not None and not isinstance(start, (int, np.integer)):
            first_date, start = start, None
        first, last, _ = slice(start, stop).indices(self.records)
        count = max(0, last - first)
        array = np.empty(count, dtype=self.dtype(raw))
        if self.damage.price_file_missing or self.records > 0:
            _raise(self._directory._opened().read(self.index, first, array))
        if first_date is not None or end is not None:
            array = array[_in_range(array, first_date, end)]
        return array

    def to_pandas(self, *, start: Optional[DateLike] = None, end: Optional[DateLike] = None,
                  columns: Optional[Sequence[str]] = None, dtype: str = "float32",
                  invalid: str = "drop") -> Any:
        """The records as a pandas DataFrame named as the CSV header: a DatetimeIndex named
        ``Datetime`` (``Date`` without a time field) and the columns of ``columns`` (all of
        ``Security.columns`` by default). See the module's help for ``start``, ``end``,
        ``dtype`` ("float32" or "float64") and ``invalid`` ("drop", "keep" or "raise")."""
        pd = _pandas()
        wanted = self._columns(columns)
        _check(dtype, invalid)
        for bound, name in ((start, "start"), (end, "end")):
            if bound is not None:
                _day(bound, name)
        a = self.read(start, end=end)
        index, valid = _index(pd, a)
        bad = int(len(a) - valid.sum()) if valid is not None else 0
        if bad:
            if invalid == "raise":
                raise InvalidRowsError(f"{self.name} ({self.price_file}): {bad} "
                                       f"{'row' if bad == 1 else 'rows'} with an invalid date "
                                       "or time")
            if invalid == "drop":
                _warnings.warn(f"{self.name} ({self.price_file}): {bad} "
                               f"{'row' if bad == 1 else 'rows'} with an invalid date or time "
                               "dropped", InvalidRowsWarning, stacklevel=2)
                a = a[valid]
                index = index[valid]
        data = {c: self._values(a, c, dtype) for c in wanted}
        return pd.DataFrame(data, index=index, copy=False)

    def _columns(self, columns: Optional[Sequence[str]]) -> List[str]:
        have = self.columns
        if columns is None:
            return list(have)
        if isinstance(columns, str):
            columns = [columns]
        for c in columns:
            if c not in COLUMNS:
                raise KeyError(f"no column {c!r} (the columns: {', '.join(COLUMNS)})")
        return [c for c in columns if c in have]

    def _values(self, a: np.ndarray, column: str, dtype: str) -> np.ndarray:
        values = a[column.lower()]
        if dtype == "float32":
            return np.ascontiguousarray(values)
        decimals = column not in ("Volume", "OI") or (column == "Volume" and self.has_time
                                                      and not self._native.has_open)
        result: np.ndarray = _dat2csv.csv_rounded(values, decimals)
        return result


def _check(dtype: str, invalid: str) -> None:
    if dtype not in ("float32", "float64"):
        raise ValueError(f"dtype={dtype!r}: 'float32' (as stored) or 'float64' (as the CSV)")
    if invalid not in ("drop", "keep", "raise"):
        raise ValueError(f"invalid={invalid!r}: 'drop', 'keep' or 'raise'")


def _pandas() -> Any:
    try:
        import pandas
    except ImportError:
        raise ImportError("frames need pandas: install python3-pandas (Debian) or "
                          "pip install pandas") from None
    return pandas


# pandas holds nanoseconds in 64 bits: 1677-09-21 to 2262-04-11.
_EARLIEST = np.datetime64("1677-09-22", "s")
_LATEST = np.datetime64("2262-04-10", "s")


def _index(pd: Any, a: np.ndarray) -> Tuple[Any, Optional[np.ndarray]]:
    """The DatetimeIndex of a structured array, and which rows have a valid date and time
    (None when all have)."""
    when = a["date"].astype("M8[s]")
    timed = "time" in a.dtype.names
    if timed:
        when = when + a["time"]
    valid = ~np.isnat(when)
    inside = (when >= _EARLIEST) & (when <= _LATEST)
    if not inside.all():
        when = np.where(inside, when, np.datetime64("NaT"))
    index = pd.DatetimeIndex(when.astype("M8[ns]"), name="Datetime" if timed else "Date")
    return index, None if valid.all() else valid


class Directory:
    """A data directory open for reading, like a read-only mapping of names to securities.

    ``d["IBM"]`` (KeyError if absent), ``"IBM" in d``, ``len(d)``, ``d[i]`` (by index) and
    iteration over the securities in index order; ``find`` and ``find_all``. A name is a
    security's name (its CSV name) or its price file ("f3.dat"), matched exactly first, then
    in ASCII letter case, as ``dat2csv -s`` matches a name. ``with dat2csv.open(p) as d:``
    closes it at the end; a Directory pickles by its path, which is kept absolute.

    ``fewer_entries``: ``master`` names more entries than it holds (only the whole ones are
    read); ``emaster_missing``: ``emaster`` is missing or unreadable (none of it is needed)."""

    def __init__(self, path: PathLike) -> None:
        given = _path(path)
        absolute = _os.path.abspath(given)
        # The absolute path, so that a later chdir does not move it; a relative one where the
        # absolute one is too long for a data directory and the relative one is not.
        self.path: str = absolute
        native = _dat2csv._Directory()
        failure = native.open(absolute)
        if failure is not None and failure[1] == _errno.ENAMETOOLONG and given != absolute:
            self.path = given
            failure = native.open(given)
        _raise(failure)
        self._native: Any = native
        self._securities = [Security(self, s) for s in native.securities()]
        self.fewer_entries: bool = native.fewer_entries()
        self.emaster_missing: bool = native.emaster_missing()

    def _opened(self) -> Any:
        if self._native is None:
            raise ValueError(f"the directory {self.path!r} is closed")
        return self._native

    def close(self) -> None:
        """Lets go of the directory; reading its securities afterwards raises ValueError."""
        self._native = None

    def __enter__(self) -> "Directory":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __reduce__(self) -> Tuple[Any, Tuple[str]]:
        return (Directory, (self.path,))

    def __len__(self) -> int:
        return len(self._securities)

    @overload
    def __getitem__(self, key: int) -> Security: ...

    @overload
    def __getitem__(self, key: str) -> Security: ...

    def __getitem__(self, key: Union[int, str]) -> Security:
        if isinstance(key, (int, np.integer)):
            return self._securities[key]
        found = self.find(key)
        if found is None:
            raise KeyError(key)
        return found

    def __contains__(self, name: object) -> bool:
        return isinstance(name, str) and self.find(name) is not None

    def __iter__(self) -> Iterator[Security]:
        return iter(self._securities)

    def __repr__(self) -> str:
        return f"<Directory {self.path!r}: {len(self)} securities>"

    def find_all(self, name: str) -> List[Security]:
        """Every security of that name or price file ("f3.dat"), in index order: those that
        match it exactly, or where none does, those that match it in ASCII letter case."""
        if not isinstance(name, str):
            raise TypeError(f"a name is a str, not {type(name).__name__}")
        return [self._securities[i] for i in self._opened().find_all(name)]

    def find(self, name: str, period: Optional[str] = None) -> Optional[Security]:
        """The first of find_all(name), or the first of that period ('I', 'D', ...); None if
        there is none."""
        for s in self.find_all(name):
            if period is None or s.period == period:
                return s
        return None


def _security_at(path: str, index: int) -> Security:
    return Directory(path)[index]


def open(path: PathLike) -> Directory:  # noqa: A001 - the module's one entry, as io.open is
    """Opens the data directory at path (str, bytes or os.PathLike) for reading."""
    return Directory(path)


def _one(d: Directory, name: str) -> Security:
    found = d.find_all(name)
    if not found:
        raise KeyError(f"no security {name!r} in {d.path}")
    if len(found) > 1:
        files = ", ".join(f"{s.price_file} (period {s.period})" for s in found)
        raise ValueError(f"{len(found)} securities are named {name!r}: {files}; "
                         "use Directory.find(name, period) or a price file")
    return found[0]


def read_frame(path: PathLike, name: str, *, start: Optional[DateLike] = None,
               end: Optional[DateLike] = None, columns: Optional[Sequence[str]] = None,
               dtype: str = "float32", invalid: str = "drop") -> Any:
    """One security of the directory at path as a pandas DataFrame (see Security.to_pandas):
    name is its name or price file, matched as ``dat2csv -s`` matches it. An unknown name is
    a KeyError; a name several securities hold is a ValueError naming their price files."""
    with Directory(path) as d:
        return _one(d, name).to_pandas(start=start, end=end, columns=columns, dtype=dtype,
                                       invalid=invalid)


def read_frames(path: PathLike, *, names: Optional[Sequence[str]] = None,
                start: Optional[DateLike] = None, end: Optional[DateLike] = None,
                columns: Optional[Sequence[str]] = None, dtype: str = "float32",
                invalid: str = "drop", all_periods: bool = False) -> Any:
    """The securities the command line would convert, as one long DataFrame indexed by a
    MultiIndex (``Name``, ``Datetime``): intraday ones with their layout's fields (every
    period with all_periods, as ``-a``), of names (``-s`` patterns: shell wildcards against
    the name or the price file, ASCII letters in either case) or all. The columns are the
    union of theirs (NaN where a security lacks one). A security that cannot be read is
    skipped with a SkippedWarning saying why, as the command line tells it; the other
    keywords are Security.to_pandas's."""
    pd = _pandas()
    _check(dtype, invalid)
    if isinstance(names, str):
        names = [names]
    with Directory(path) as d:
        frames: Dict[str, Any] = {}
        order: List[str] = []
        for s in d:
            if names is not None and not any(
                    _dat2csv.pattern_matches(p, s.name) or
                    _dat2csv.pattern_matches(p, f"f{s.file_number}.dat") for p in names):
                continue
            where = f"{s.name} ({_os.path.join(d.path, s.price_file)})"
            why = _dat2csv.skipped(s._native, all_periods)
            if why is not None:
                severity, words = why
                if s.damage.price_file_missing:
                    try:
                        s.read(0, 0)
                    except OSError as e:  # the system's reason, as the command line gives it
                        words = f"{words}: {e.strerror}"
                if severity != "info":
                    _warnings.warn(f"{where}: {words}", SkippedWarning, stacklevel=2)
                continue
            try:
                with _warnings.catch_warnings(record=True) as told:
                    _warnings.simplefilter("always", InvalidRowsWarning)
                    f = s.to_pandas(start=start, end=end, columns=columns, dtype=dtype,
                                    invalid=invalid)
            except OSError as e:
                _warnings.warn(f"{where}: cannot read: {e.strerror}", SkippedWarning,
                               stacklevel=2)
                continue
            for w in told:
                _warnings.warn(w.message, w.category, stacklevel=2)
            if s.name in frames:  # several entries of one name: their rows one after another
                frames[s.name] = pd.concat([frames[s.name], f])
            else:
                frames[s.name] = f
                order.append(s.name)
        wanted = [c for c in (COLUMNS if columns is None else columns)
                  if any(c in f.columns for f in frames.values())]
        if columns is not None:
            for c in columns:
                if c not in COLUMNS:
                    raise KeyError(f"no column {c!r} (the columns: {', '.join(COLUMNS)})")
        parts = [frames[n].rename_axis("Datetime").reindex(columns=wanted).astype(dtype, copy=False)
                 for n in order]
        if not parts:
            empty = pd.MultiIndex.from_arrays(
                [pd.Index([], dtype=object), pd.DatetimeIndex([])], names=["Name", "Datetime"])
            return pd.DataFrame({c: np.array([], dtype=dtype) for c in wanted}, index=empty)
        return pd.concat(parts, keys=order, names=["Name", "Datetime"], copy=False)
