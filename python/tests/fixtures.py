"""Data directories written byte by byte for the tests, with an MBF encoder of their own, and
a reader of price files written the way a numpy user would write one (np.fromfile and a
vectorised MBF conversion), which the module is checked against and measured against."""

import struct

import numpy as np


def mbf(value: float) -> bytes:
    """The 4 MBF bytes of the single nearest to value (0 for 0)."""
    bits = struct.unpack("<I", struct.pack("<f", value))[0]
    if bits & 0x7FFFFFFF == 0:
        return bytes(4)
    sign = bits >> 31
    exponent = (bits >> 23) & 0xFF
    mantissa = bits & 0x7FFFFF
    assert 0 < exponent < 254, value
    return struct.pack("<I", (exponent + 2) << 24 | sign << 23 | mantissa)


def write_directory(path, securities, entry_count=None) -> None:
    """securities: dicts of number, name (bytes), period, fields, rows (lists of values) and,
    optionally, record_length, last_record and price_file (False: none)."""
    path.mkdir(parents=True, exist_ok=True)
    count = len(securities) if entry_count is None else entry_count
    master = bytearray(53)
    struct.pack_into("<H", master, 0, count)
    for s in securities:
        entry = bytearray(53)
        length = s.get("record_length", 4 * s["fields"])
        entry[0] = s["number"]
        entry[3] = length
        entry[4] = s["fields"]
        entry[7:7 + 16] = s["name"].ljust(16, b" ")[:16]
        entry[33] = ord(s.get("period", "I"))
        master += entry
        if s.get("price_file", True) is False:
            continue
        records = bytearray()
        for row in s["rows"]:
            record = b"".join(mbf(v) for v in row)
            records += record.ljust(length, b"\0")[:length]
        header = bytearray(length)
        struct.pack_into("<H", header, 2, s.get("last_record", len(s["rows"]) + 1))
        (path / f"f{s['number']}.dat").write_bytes(bytes(header + records))
    (path / "master").write_bytes(bytes(master))
    (path / "emaster").write_bytes(bytes(192))


def mbf_to_float32(raw: np.ndarray) -> np.ndarray:
    """MBF singles (uint32, little-endian bytes) to float32, exactly: the exponent byte less 2
    is IEEE's; 1 and 2 give IEEE's subnormals, rounded to nearest even; 0 is zero."""
    raw = raw.astype(np.uint32)
    exponent = (raw >> 24).astype(np.int64)
    sign = ((raw >> 23) & 1).astype(np.int64)
    mantissa = (raw & 0x7FFFFF).astype(np.float64)
    value = np.ldexp(1.0 + mantissa / 2.0**23, exponent - 129)
    value = np.where(sign == 1, -value, value)
    value = np.where(exponent == 0, 0.0, value)
    return value.astype(np.float32)


def numpy_read(price_file, record_length: int, fields_read: int, records: int) -> np.ndarray:
    """The first fields_read fields of a price file's records, as float32: one row a record."""
    raw = np.fromfile(price_file, dtype=np.uint8)
    body = raw[record_length:record_length + records * record_length]
    body = body.reshape(records, record_length)[:, :4 * fields_read]
    words = body.copy().view("<u4").reshape(records, fields_read)
    return mbf_to_float32(words)


def random_directory(path):
    """Securities of every field count and period, and records of random bytes: every
    exponent, sign and size of value."""
    rng = np.random.default_rng(20261225)
    securities = []
    for number, (fields, period) in enumerate([(8, "I"), (7, "I"), (6, "I"), (5, "D"),
                                               (7, "W"), (4, "D"), (5, "I")], start=1):
        rows = [[1010315 + k % 28, 93000] + [1.5 + k] * (fields - 2) for k in range(300)]
        securities.append({"number": number, "name": b"S%d" % number, "period": period,
                           "fields": fields, "rows": rows})
    write_directory(path, securities)
    # Random bytes over the prices, past the date and time fields.
    for s in securities:
        f = path / f"f{s['number']}.dat"
        data = bytearray(f.read_bytes())
        length = 4 * s["fields"]
        for k in range(300):
            at = length * (k + 1) + 8
            data[at:at + length - 8] = rng.integers(0, 256, length - 8, dtype=np.uint8).tobytes()
        f.write_bytes(bytes(data))
    return path
