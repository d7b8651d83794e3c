import os
from typing import Iterator, NamedTuple, Optional, Union

import numpy as np
import pandas as pd

__version__: str

class DamagedError(OSError): ...

class Damage(NamedTuple):
    price_file_missing: bool
    too_few_fields: bool
    record_too_short: bool
    short_header: bool
    whole_records_only: bool

class Security:
    index: int
    name: str
    raw_name: bytes
    price_file: str
    file_number: int
    period: str
    fields: int
    record_length: int
    records: int
    damage: Damage
    def dtype(self, raw: bool = ...) -> np.dtype: ...
    def read(self, start: Optional[int] = ..., stop: Optional[int] = ...,
             raw: bool = ...) -> np.ndarray: ...
    def to_pandas(self) -> pd.DataFrame: ...

class Directory:
    path: str
    fewer_entries: bool
    emaster_missing: bool
    def __init__(self, path: str) -> None: ...
    def __len__(self) -> int: ...
    def __getitem__(self, i: int) -> Security: ...
    def __iter__(self) -> Iterator[Security]: ...
    def find(self, name: str) -> Optional[Security]: ...

def open(path: Union[str, os.PathLike]) -> Directory: ...
