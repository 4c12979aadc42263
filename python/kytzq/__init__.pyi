import dataclasses
import enum
import os
from collections.abc import Callable, Iterator, MutableMapping
from types import TracebackType
from typing import Any, Literal, Optional, TypeVar, Union

_T = TypeVar("_T")
_Key = Union[str, tuple[int, int]]
_Value = Union[int, bool, float]

class Error(Exception): ...
class Timeout(Error): ...
class DeviceClosed(Error): ...

class SdoAbort(Error):
    slave: int
    index: int
    subindex: int
    abort_code: Optional[int]
    abort_text: str
    def __init__(self, message: str, *, slave: int, index: int, subindex: int, abort_code: Optional[int]) -> None: ...

class State(enum.IntEnum):
    INIT = 0x01
    PREOP = 0x02
    BOOT = 0x03
    SAFEOP = 0x04
    OP = 0x08
    INIT_ERR = 0x11
    PREOP_ERR = 0x12
    BOOT_ERR = 0x13
    SAFEOP_ERR = 0x14
    OP_ERR = 0x18
    @property
    def error(self) -> bool: ...
    @property
    def without_error(self) -> State: ...

class StateError(Error):
    slave: Optional[int]
    slaves: list[int]
    state: State
    al_status: Optional[int]
    al_status_text: str
    def __init__(self, message: str, *, slave: Optional[int], state: State, al_status: Optional[int],
                 slaves: Optional[list[int]] = ...) -> None: ...

class EntryDescription:
    subindex: int
    name: str
    data_type: int
    bit_length: int
    access: int
    def __init__(self, subindex: int, name: str, data_type: int, bit_length: int, access: int) -> None: ...
    @property
    def type_name(self) -> str: ...
    @property
    def access_text(self) -> str: ...

class ObjectDescription:
    index: int
    name: str
    object_code: int
    data_type: int
    max_subindex: int
    entries: list[EntryDescription]
    def __init__(self, index: int, name: str, object_code: int, data_type: int, max_subindex: int,
                 entries: list[EntryDescription]) -> None: ...

class ProcessData(MutableMapping[_Key, _Value]):
    def __getitem__(self, key: _Key) -> _Value: ...
    def __setitem__(self, key: _Key, value: _Value) -> None: ...
    def __delitem__(self, key: _Key) -> None: ...
    def __iter__(self) -> Iterator[_Key]: ...
    def __len__(self) -> int: ...
    def entries(self) -> list[tuple[int, int, str, int, int]]: ...

class Slave:
    position: int
    name: str
    vendor_id: int
    product_code: int
    revision: int
    inputs: ProcessData
    outputs: ProcessData
    @property
    def state(self) -> State: ...
    @property
    def al_status(self) -> int: ...
    @property
    def al_status_text(self) -> str: ...
    def set_state(self, state: Union[State, str], timeout: float = 5.0) -> None: ...
    def sdo_read(self, index: int, subindex: int, type: Optional[str] = None, *,
                 complete_access: bool = False) -> Any: ...
    def sdo_write(self, index: int, subindex: int, value: Any, type: Optional[str] = None, *,
                  complete_access: bool = False) -> None: ...
    def dictionary(self) -> list[ObjectDescription]: ...
    def sii_read(self, max_bytes: int = 4096) -> bytes: ...
    def sii_write(self, data: bytes, *, verify: bool = True, fix_checksum: bool = False) -> None: ...
    def foe_read(self, name: str, password: int = 0) -> bytes: ...
    def foe_write(self, name: str, data: bytes, password: int = 0) -> None: ...

@dataclasses.dataclass(frozen=True)
class RecordingStatus:
    rows_written: int
    rows_dropped: int
    bytes: int
    triggers: int
    armed: bool
    ended: bool
    error: str
    end: str

@dataclasses.dataclass(frozen=True)
class RecordedColumn:
    slave: int
    index: int
    subindex: int
    name: str
    type: str

@dataclasses.dataclass(frozen=True)
class Recording:
    columns: list[RecordedColumn]
    values: list[list[float]]
    exchanges: list[int]
    times: list[float]
    results: list[int]
    crc_errors: list[int]
    wkc_errors: list[int]
    notes: list[tuple[int, str]]
    start: str
    end: str
    truncated: bool
    def column(self, slave: int, index: int, subindex: int) -> list[float]: ...

def read_recording(path: Union[str, os.PathLike[str]]) -> Recording: ...

class Cyclic:
    period: float
    def __enter__(self) -> Cyclic: ...
    def __exit__(self, exc_type: Optional[type[BaseException]], exc: Optional[BaseException],
                 tb: Optional[TracebackType]) -> None: ...
    @property
    def count(self) -> int: ...
    @property
    def recording(self) -> Optional[RecordingStatus]: ...

class Master:
    device: str
    simulated: bool
    firmware_version: int
    firmware_word: int
    chip_uid: bytes
    slaves: list[Slave]
    def __enter__(self) -> Master: ...
    def __exit__(self, exc_type: Optional[type[BaseException]], exc: Optional[BaseException],
                 tb: Optional[TracebackType]) -> None: ...
    @property
    def closed(self) -> bool: ...
    def close(self) -> None: ...
    def set_state(self, state: Union[State, str], timeout: float = 5.0) -> None: ...
    def diag(self, clear: bool = False) -> dict[str, Any]: ...
    def dc(self) -> dict[str, Any]: ...
    def wait_dc_stable(self, timeout: float = 5.0) -> bool: ...
    def topology(self) -> list[tuple[int, Optional[int], Optional[str]]]: ...
    def exchange(self) -> None: ...
    def cyclic(self, period: float = 0.002, record: Union[None, str, os.PathLike[str]] = None,
               entries: Optional[list[Union[str, tuple[int, int, int]]]] = None, trigger: Optional[str] = None,
               pre: float = 0.0, post: float = 1.0, rearm: bool = False) -> Cyclic: ...

def open(device: Literal["usb", "pcie"] = "pcie",
         simulate: Union[None, bool, str, os.PathLike[str]] = None, dc: bool = True) -> Master: ...
def wait_for(condition: Callable[[], _T], timeout: float = 5.0, interval: float = 0.005,
             message: str = "the condition") -> _T: ...
def cia402_controlword(statusword: int) -> int: ...
