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
from typing import (Any, Callable, Dict, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union,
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
    kind, code, raw_path, raw_message = failure
    path, message = _os.fsdecode(raw_path), _os.fsdecode(raw_message)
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
    """The rows of a structured array that a date range keeps (see _in_days)."""
    days = a["date"].view(np.int64)
    ok = days != _NAT
    seconds = days * 86400
    if "time" in a.dtype.names:
        time = a["time"].view(np.int64)
        ok &= time != _NAT
        seconds = seconds + time
    stamps = np.where(ok, seconds, _NAT)
    first, last = _bounds(start, end)
    return _in_days(days, stamps, first, last)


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
            stamps = np.empty(self.records, dtype=np.int64)
            if self.damage.price_file_missing or self.records > 0:
                _raise(self._directory._opened().read_columns(self.index, 0, self.records,
                                                              {"timestamp": stamps}))
            self._invalid = int(np.count_nonzero(stamps == _NAT))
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
        ``Datetime`` (``Date`` without a time field) and the columns of ``columns``, in that
        order (all of ``Security.columns`` by default; one it lacks is a KeyError). See the module's help for ``start``, ``end``,
        ``dtype`` ("float32" or "float64") and ``invalid`` ("drop", "keep" or "raise")."""
        pd = _pandas()
        wanted = self._columns(columns)
        _check(dtype, invalid)
        rows = _Rows([self], wanted, _bounds(start, end), dtype, invalid)
        index = pd.DatetimeIndex(_nanoseconds(rows.stamps()),
                                 name="Datetime" if self.has_time else "Date")
        return pd.DataFrame(rows.block().T, index=index, columns=wanted, copy=False)

    def _columns(self, columns: Optional[Sequence[str]]) -> List[str]:
        have = self.columns
        if columns is None:
            return list(have)
        if isinstance(columns, str):
            columns = [columns]
        for c in columns:
            if c not in have:
                raise KeyError(f"{self.name} ({self.price_file}) has no column {c!r} "
                               f"(its columns: {', '.join(have)})")
        return list(columns)

    def _decimals(self, column: str) -> bool:
        """Whether the CSV prints the column with four decimals (else as a whole number): the
        prices, and the Volume of a 6-field intraday security (the CSV writer's layout; the
        module does not carry the CSV engine, and the tests hold it to the CSV cell by cell)."""
        if column in ("Volume", "OI"):
            return column == "Volume" and self.has_time and not self._native.has_open
        return True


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
_EARLIEST = int(np.datetime64("1677-09-22", "s").astype(np.int64))
_LATEST = int(np.datetime64("2262-04-10", "s").astype(np.int64))
_NAT = np.iinfo(np.int64).min


def _nanoseconds(seconds: np.ndarray) -> np.ndarray:
    """Seconds since 1970 (NaT as the smallest int64) as datetime64[ns]: NaT beyond what
    pandas holds."""
    inside = (seconds >= _EARLIEST) & (seconds <= _LATEST)
    ns = seconds * 1_000_000_000
    if not inside.all():
        ns[~inside] = _NAT
    return ns.view("M8[ns]")


def _bounds(start: Optional[DateLike],
            end: Optional[DateLike]) -> Tuple[Optional[Tuple[int, bool]], Optional[Tuple[int, bool]]]:
    """start and end as seconds since 1970, each with whether it is a datetime (not a day)."""
    out = []
    for bound, name in ((start, "start"), (end, "end")):
        if bound is None:
            out.append(None)
            continue
        at, exact = _day(bound, name)
        out.append((int(at.astype(np.int64)), exact))
    return out[0], out[1]


class _Rows:
    """The rows of securities for a frame, read by columns into one block (a row of it a
    column of the frame, so that the frame takes it without a copy): each security's records
    read straight into its part, then those outside the date range (and the invalid ones, by
    invalid) taken out."""

    def __init__(self, securities: Sequence[Security], wanted: Sequence[str],
                 bounds: Tuple[Any, Any], dtype: str, invalid: str,
                 unreadable: Optional[Callable[[Security, OSError], None]] = None) -> None:
        total = sum(s.records for s in securities)
        self._block = np.empty((len(wanted), total), dtype=dtype)
        self._stamps = np.empty(total, dtype=np.int64)
        self.counts: List[int] = []
        spare: Dict[str, np.ndarray] = {}
        start, end = bounds
        ranged = start is not None or end is not None
        at = 0
        for s in securities:
            n = s.records
            part = slice(at, at + n)
            arrays: Dict[str, np.ndarray] = {"timestamp": self._stamps[part]}
            if ranged:
                days = np.empty(n, dtype=np.int64)
                arrays["date"] = days
            temporary: Dict[int, Tuple[str, np.ndarray]] = {}
            for j, c in enumerate(wanted):
                if c not in s.columns:
                    self._block[j, part] = np.nan
                elif dtype == "float32":
                    arrays[c.lower()] = self._block[j, part]
                else:  # read as stored, then rounded into the block
                    if c not in spare or len(spare[c]) < n:
                        spare[c] = np.empty(n, dtype=np.float32)
                    temporary[j] = (c, spare[c][:n])
                    arrays[c.lower()] = spare[c][:n]
            try:
                if s.damage.price_file_missing or n > 0:
                    _raise(s._directory._opened().read_columns(s.index, 0, n, arrays))
            except OSError as e:
                if unreadable is None:
                    raise
                unreadable(s, e)
                self.counts.append(0)
                continue
            for j, (c, values) in temporary.items():
                _dat2csv.csv_rounded(values, s._decimals(c), self._block[j, part])
            stamps = self._stamps[part]
            keep = _in_days(days, stamps, start, end) if ranged else None
            bad = stamps == _NAT
            if keep is not None:
                bad &= keep
            count = int(np.count_nonzero(bad))
            if count and invalid != "keep":
                rows = "row" if count == 1 else "rows"
                what = f"{s.name} ({s.price_file}): {count} {rows} with an invalid date or time"
                if invalid == "raise":
                    raise InvalidRowsError(what)
                _warnings.warn(f"{what} dropped", InvalidRowsWarning, stacklevel=3)
                keep = ~bad if keep is None else keep & ~bad
            if keep is not None and not keep.all():
                m = int(np.count_nonzero(keep))
                self._block[:, at:at + m] = self._block[:, part][:, keep]
                self._stamps[at:at + m] = stamps[keep]
                n = m
            self.counts.append(n)
            at += n
        self._size = at

    def block(self) -> np.ndarray:
        return self._block[:, :self._size]

    def stamps(self) -> np.ndarray:
        return self._stamps[:self._size]


def _in_days(days: np.ndarray, stamps: np.ndarray, start: Any, end: Any) -> np.ndarray:
    """The rows a date range keeps, as --from and --to keep them: a valid date in the range;
    a datetime bound compares the date and time of a row that has both, else its date."""
    keep = days != _NAT
    seconds = days * 86400
    timed = np.where(stamps != _NAT, stamps, seconds)
    for bound, after in ((start, True), (end, False)):
        if bound is None:
            continue
        at, exact = bound
        when = timed if exact else seconds
        keep &= (when >= at) if after else (when <= at)
    return keep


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
        failure = native.open(_os.fsencode(absolute))
        if failure is not None and failure[1] == _errno.ENAMETOOLONG and given != absolute:
            self.path = given
            failure = native.open(_os.fsencode(given))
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

    def get(self, name: str, default: Optional[Security] = None) -> Optional[Security]:
        """d[name], or default where there is no security of that name."""
        found = self.find(name)
        return default if found is None else found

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
        def skip(s: Security, words: str, stacklevel: int = 3) -> None:
            _warnings.warn(f"{s.name} ({_os.path.join(d.path, s.price_file)}): {words}",
                           SkippedWarning, stacklevel=stacklevel)

        readable: List[Security] = []
        for s in d:
            why = _dat2csv.skipped(s._native, all_periods, list(names or ()))
            if why is not None:
                severity, words = why
                if severity == "never":  # no pattern names it
                    continue
                if s.damage.price_file_missing:
                    try:
                        s.read(0, 0)
                    except OSError as e:  # the system's reason, as the command line gives it
                        words = f"{words}: {e.strerror}"
                if severity != "info":
                    skip(s, words)
                continue
            readable.append(s)
        if columns is not None:
            for c in columns:
                if c not in COLUMNS:
                    raise KeyError(f"no column {c!r} (the columns: {', '.join(COLUMNS)})")
        asked = list(COLUMNS if columns is None else columns)
        # The union of the securities' columns; all that were asked for where none is read.
        wanted = [c for c in asked if any(c in s.columns for s in readable)] if readable \
            else asked
        failed: List[Security] = []

        def unreadable(s: Security, e: OSError) -> None:
            failed.append(s)
            skip(s, f"cannot read: {e.strerror}", stacklevel=5)

        rows = _Rows(readable, wanted, _bounds(start, end), dtype, invalid, unreadable)
        order: List[str] = []
        for s in readable:
            if s.name not in order and s not in failed:
                order.append(s.name)
        code = {n: k for k, n in enumerate(order)}
        names_codes = np.repeat(np.array([code[s.name] for s in readable], dtype=np.int32),
                                rows.counts)
        times, distinct = _dat2csv.factorize_seconds(rows.stamps())
        when = _nanoseconds(distinct)
        if np.isnat(when).any():  # beyond what pandas holds: NaT, which a level cannot hold
            inside = ~np.isnat(when)
            renumber = np.where(inside, np.cumsum(inside) - 1, -1).astype(np.int32)
            times = np.where(times >= 0, renumber[times], -1).astype(np.int32)
            when = when[inside]
        index = pd.MultiIndex(levels=[pd.Index(order, dtype=object), pd.DatetimeIndex(when)],
                              codes=[names_codes, times], names=["Name", "Datetime"],
                              verify_integrity=False)
        return pd.DataFrame(rows.block().T, index=index, columns=wanted, copy=False)
