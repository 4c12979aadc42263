"""kytzq: the KYT-ZQ EtherCAT master chip from Python.

    import kytzq

    with kytzq.open(simulate=True) as master:       # the virtual chip
        master.set_state(kytzq.State.OP)
        drive = master.slaves[0]
        print(drive.name, drive.sdo_read(0x6041, 0, "UINT16"))
        with master.cyclic(period=0.002):
            drive.outputs["Controlword"] = 0x06

The library drives one device per process: one Master is open at a time.
Every failure raises kytzq.Error or one of its subclasses.
"""

from __future__ import annotations

import atexit
import dataclasses
import enum
import os
import threading
import time
from collections.abc import Callable, Iterator, Mapping, MutableMapping
from typing import Any, Optional, Union

from . import _kytzq

__all__ = [
    "open", "Master", "Slave", "State", "ObjectDescription", "EntryDescription", "ProcessData", "Cyclic",
    "RecordingStatus", "Recording", "RecordedColumn", "read_recording",
    "Error", "SdoAbort", "Timeout", "DeviceClosed", "StateError", "wait_for", "cia402_controlword",
]


# ---- Exceptions --------------------------------------------------------------

class Error(Exception):
    """A call into the KYT-ZQ failed; the message says what and why."""


class Timeout(Error):
    """The chip or a slave did not complete in time."""


class DeviceClosed(Error):
    """The Master was closed (or never opened)."""


class SdoAbort(Error):
    """A slave refused an SDO access.

    The chip does not pass the slave's abort code on: abort_code is the code
    the slave's own object dictionary implies (object or subindex missing,
    read only, wrong state, wrong length), None when it names no reason.
    """

    def __init__(self, message: str, *, slave: int, index: int, subindex: int, abort_code: Optional[int]):
        super().__init__(message)
        self.slave = slave
        self.index = index
        self.subindex = subindex
        self.abort_code = abort_code
        self.abort_text = _kytzq.sdo_abort_text(abort_code) if abort_code else "no reason known"


class StateError(Error):
    """Slaves did not reach the AL state asked for.

    slaves lists every slave that did not follow; slave, al_status and
    al_status_text are those of the first of them.
    """

    def __init__(self, message: str, *, slave: Optional[int], state: "State", al_status: Optional[int],
                 slaves: Optional[list[int]] = None):
        super().__init__(message)
        self.slave = slave
        self.slaves = slaves if slaves is not None else ([] if slave is None else [slave])
        self.state = state
        self.al_status = al_status
        self.al_status_text = _kytzq.al_status_text(al_status) if al_status is not None else ""


# ---- AL states ---------------------------------------------------------------

class State(enum.IntEnum):
    """EtherCAT AL states, with the values the chip uses; a slave that flags
    an error reports its state with the error flag 0x10 (SAFEOP_ERR)."""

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
    def error(self) -> bool:
        """The slave flags an error in this state."""
        return bool(self & 0x10)

    @property
    def without_error(self) -> "State":
        return State(self & 0x0F)

    def __str__(self) -> str:
        return _kytzq.state_text(self)


def _as_state(state: Union[State, str, int]) -> State:
    """A state to request: a name ("op", "SafeOp", "pre-op") or a number, never one with the error flag."""
    value = _kytzq.state_by_name(state) if isinstance(state, str) else int(state)
    if value is None or value & 0x10 or value not in State._value2member_map_:
        raise ValueError(f"no AL state to request: {state!r}; one of INIT, PREOP, SAFEOP, OP, BOOT")
    return State(value)


# ---- Object dictionary -------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class EntryDescription:
    """One entry (subindex) of a dictionary object."""

    subindex: int
    name: str
    data_type: int
    bit_length: int
    access: int

    @property
    def type_name(self) -> str:
        """CoE type name ("UNSIGNED16", "BIT3"), usable as sdo_read's type; the code ("0x0023") otherwise."""
        return _kytzq.coe_type_name(self.data_type)

    @property
    def access_text(self) -> str:
        """Read and write access in PREOP, SAFEOP and OP: ``"RWRWRW"``, ``"R_R_R_"``, ..."""
        return _kytzq.access_text(self.access)


@dataclasses.dataclass(frozen=True)
class ObjectDescription:
    """One object of a slave's CoE dictionary."""

    index: int
    name: str
    object_code: int  # 7 VAR, 8 ARRAY, 9 RECORD
    data_type: int
    max_subindex: int
    entries: list[EntryDescription]


# ---- Process data ------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class _Place:
    index: int
    subindex: int
    name: str
    bit_offset: int
    bit_length: int
    type_name: str  # "UNSIGNED16", "BOOLEAN", ...
    key: int  # the entry's place in the application library's layout
    mapping_key: str  # the name, or "PDO name.name" where entries of the slave share the name


class ProcessData(MutableMapping):
    """A slave's inputs or outputs by entry name ("Statusword") or (index, subindex).

    Reading gives the value of the last exchange (bit entries as bools,
    signed entries as negative ints where they are); writing an output puts
    it into the image that the next exchange sends. Inputs are read only.
    """

    def __init__(self, slave: "Slave", direction: int):
        self._slave = slave
        self._direction = direction

    def _places(self) -> list[_Place]:
        return self._slave._master._layout()[self._direction][self._slave.position]

    def _find(self, key: Union[str, tuple[int, int]]) -> _Place:
        places = self._places()
        for p in places:
            if (isinstance(key, str) and p.mapping_key == key) or (isinstance(key, tuple) and key == (p.index, p.subindex)):
                return p
        for p in places:
            if isinstance(key, str) and p.name == key:
                return p
        what = "outputs" if self._direction == 0 else "inputs"
        known = ", ".join(repr(p.mapping_key) if p.mapping_key else f"(0x{p.index:04X}, {p.subindex})" for p in places)
        raise KeyError(f"slave {self._slave.position} has no {what} entry {key!r}; it has {known or 'none'}")

    def __getitem__(self, key: Union[str, tuple[int, int]]) -> Union[int, bool, float]:
        self._slave._master._check_cyclic()
        return _kytzq.entry_read(self._direction, self._find(key).key)

    def __setitem__(self, key: Union[str, tuple[int, int]], value: Union[int, bool, float]) -> None:
        if self._direction == 1:
            raise Error("inputs are read only; write the slave's outputs")
        self._slave._master._check_cyclic()
        _kytzq.entry_write(self._find(key).key, value)

    def __delitem__(self, key: Any) -> None:
        raise Error("process data entries cannot be removed")

    def __iter__(self) -> Iterator[Union[str, tuple[int, int]]]:
        return iter([p.mapping_key or (p.index, p.subindex) for p in self._places()])

    def __len__(self) -> int:
        return len(self._places())

    def entries(self) -> list[tuple[int, int, str, int, int]]:
        """(index, subindex, name, bit offset in the image, bit length) of each entry, in image order."""
        return [(p.index, p.subindex, p.name, p.bit_offset, p.bit_length) for p in self._places()]

    def __repr__(self) -> str:
        return f"<{'outputs' if self._direction == 0 else 'inputs'} of slave {self._slave.position}: {dict(self)}>"


# ---- Slaves ------------------------------------------------------------------

class Slave:
    """One slave of the network, by its position (0 = first on the bus)."""

    def __init__(self, master: "Master", position: int, identity: tuple[int, int, int, str]):
        self._master = master
        self.position = position
        self.vendor_id, self.product_code, self.revision, self.name = identity
        self.inputs = ProcessData(self, 1)
        self.outputs = ProcessData(self, 0)

    def __repr__(self) -> str:
        return (f"<Slave {self.position} {self.name!r} vendor 0x{self.vendor_id:X} "
                f"product 0x{self.product_code:X} rev 0x{self.revision:X}>")

    # AL state

    @property
    def state(self) -> State:
        """The AL state the slave reports now, with its error flag (State.SAFEOP_ERR)."""
        self._master._require_open()
        value = _kytzq.slave_state(self.position)
        try:
            return State(value)
        except ValueError:
            raise Error(f"slave {self.position} reports AL state 0x{value:02X}, which is none of INIT..OP") from None

    @property
    def al_status(self) -> int:
        """AL status code (0 when the slave reports no error)."""
        self._master._require_open()
        code = _kytzq.al_status(self.position)
        if code is None:
            raise Error(f"the AL status code of slave {self.position} could not be read")
        return code

    @property
    def al_status_text(self) -> str:
        return _kytzq.al_status_text(self.al_status)

    def set_state(self, state: Union[State, str], timeout: float = 5.0) -> None:
        """Takes the slave to `state` one step at a time; StateError when it does not get there."""
        target = _as_state(state)
        self._master._require_open()
        self._master._climb(self.position, target, timeout)

    # CoE

    def sdo_read(self, index: int, subindex: int, type: Optional[str] = None, *,
                 complete_access: bool = False) -> Any:
        """Reads an object entry: bytes, or a value when `type` names a CoE type ("UINT16", "STRING", ...)."""
        self._master._require_open()
        r, value, code, state = _kytzq.sdo_read(self.position, index, subindex, complete_access, type)
        if r <= 0:
            self._sdo_failed("read", index, subindex, r, code, state)
        return value

    def sdo_write(self, index: int, subindex: int, value: Any, type: Optional[str] = None, *,
                  complete_access: bool = False) -> None:
        """Writes an object entry: bytes, or a value with its CoE type."""
        self._master._require_open()
        r, code, state = _kytzq.sdo_write(self.position, index, subindex, value, type, complete_access)
        if r <= 0:
            self._sdo_failed("write", index, subindex, r, code, state)
        # The process data layout follows the PDO assignment and mappings.
        if 0x1600 <= index <= 0x1BFF or index in (0x1C12, 0x1C13):
            self._master._forget_layout()

    def _sdo_failed(self, what: str, index: int, subindex: int, r: int, code: int, state: int) -> None:
        where = f"SDO {what} 0x{index:04X}:{subindex:02X} of slave {self.position}"
        if r == 0:
            raise Error(f"{where} failed: no reply from the chip")
        hint = "; SDOs need the slave in PREOP, SAFEOP or OP" if state & 0x0F in (State.INIT, State.BOOT) else ""
        if not code and r == -2:
            raise Timeout(f"{where}: no answer in time{hint}")
        reason = f"0x{code:08X} ({_kytzq.sdo_abort_text(code)})" if code else "the slave's dictionary names no reason"
        raise SdoAbort(f"{where} aborted: {reason}{hint}", slave=self.position, index=index, subindex=subindex,
                       abort_code=code or None)

    def dictionary(self) -> list[ObjectDescription]:
        """The slave's CoE object dictionary (needs PREOP or above)."""
        self._master._require_open()
        return [ObjectDescription(index, name, code, dtype, maxsub,
                                  [EntryDescription(*e) for e in entries])
                for index, name, code, dtype, maxsub, entries in _kytzq.dictionary(self.position)]

    # SII and FoE

    def sii_read(self, max_bytes: int = 4096) -> bytes:
        """The SII EEPROM image, up to its end marker or max_bytes."""
        self._master._require_open()
        return _kytzq.sii_read(self.position, max_bytes)

    def sii_write(self, data: bytes, *, verify: bool = True, fix_checksum: bool = False) -> None:
        """Writes an SII image (a whole number of words) and reads it back.

        Words go up to and including the end marker (the first 0xFFFF word at
        word 127 or later), as kyt and the SII editor write them; an image
        without one is written whole.

        An image whose header checksum is wrong would make the slave reject
        its configuration: it is refused unless fix_checksum writes the right one.
        """
        self._master._require_open()
        data = bytes(data)
        if len(data) % 2:
            raise Error("an SII image is a whole number of 16-bit words")
        if not _kytzq.sii_checksum_ok(data):
            if not fix_checksum:
                raise Error("the image's header checksum (word 7) is wrong; fix_checksum=True writes the right one")
            data = _kytzq.sii_fix_checksum(data)
        _kytzq.sii_write(self.position, data, verify)

    def foe_read(self, name: str, password: int = 0) -> bytes:
        """Reads a file from the slave over FoE."""
        self._master._require_open()
        return _kytzq.foe_read(self.position, name, password)

    def foe_write(self, name: str, data: bytes, password: int = 0) -> None:
        """Writes a file to the slave over FoE."""
        self._master._require_open()
        _kytzq.foe_write(self.position, name, bytes(data), password)


# ---- Master ------------------------------------------------------------------

_open_master: Optional["Master"] = None
_simulator_value: Optional[str] = None
_open_lock = threading.Lock()


# ---- Recordings --------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class RecordingStatus:
    """Where a recording stands: rows in the file, exchanges dropped, file size, triggers caught."""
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
    """A recording read back: per row the exchange, time (s), result, CRC and WKC counters; values per column."""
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

    def column(self, slave: int, index: int, subindex: int) -> list[float]:
        """The values of one entry, row by row (NaN where the file has none)."""
        for c, values in zip(self.columns, self.values):
            if (c.slave, c.index, c.subindex) == (slave, index, subindex):
                return values
        raise KeyError(f"{slave}:0x{index:04X}:{subindex:02X} is not recorded")


def read_recording(path: Union[str, os.PathLike]) -> Recording:
    """Reads a recording (.csv or .csv.gz) made by Master.cyclic(record=...), kyt run --record or KytOxa."""
    d = _kytzq.read_recording(os.fspath(path))
    d["columns"] = [RecordedColumn(*c) for c in d["columns"]]
    return Recording(**d)


def _entry_key(entry: Any) -> tuple[int, int, int]:
    if isinstance(entry, str):
        return _kytzq.parse_trigger(entry + " changes")
    if isinstance(entry, tuple) and len(entry) == 3 and all(isinstance(x, int) for x in entry):
        return entry
    raise TypeError(f"an entry is 'SLAVE:INDEX:SUB' or (slave, index, subindex), not {entry!r}")


class Cyclic:
    """The cyclic exchange on a background thread; see Master.cyclic."""

    def __init__(self, master: "Master", period: float, record: Optional[Union[str, os.PathLike]] = None,
                 entries: Optional[list[Any]] = None, trigger: Optional[str] = None, pre: float = 0.0,
                 post: float = 1.0, rearm: bool = False):
        self._master = master
        self.period = period
        self._record = os.fspath(record) if record is not None else None
        self._entries = entries
        self._trigger = trigger
        self._pre, self._post, self._rearm = pre, post, rearm
        self._final: Optional[RecordingStatus] = None
        if self._record is None and (entries is not None or trigger is not None):
            raise ValueError("entries and trigger need record=PATH")

    def _columns(self) -> list[tuple[int, int, int, str, str, int, int, int]]:
        places = self._master._layout()
        mapped = {}
        for direction in (0, 1):
            for slave, slave_places in enumerate(places[direction]):
                for p in slave_places:
                    mapped.setdefault((slave, p.index, p.subindex),
                                      (slave, p.index, p.subindex, p.name, p.type_name, p.bit_length, direction,
                                       p.bit_offset))
        if self._entries is None:
            wanted = list(mapped)
        else:
            wanted = [_entry_key(e) for e in self._entries]
        if self._trigger is not None:
            key = _kytzq.parse_trigger(self._trigger)
            if key not in wanted:
                wanted.append(key)
        columns = []
        for key in wanted:
            if key not in mapped:
                raise ValueError(f"{key[0]}:0x{key[1]:04X}:{key[2]:02X} is not mapped into the process data")
            columns.append(mapped[key])
        if not columns:
            raise ValueError("nothing to record: the slaves map no process data")
        return columns

    def __enter__(self) -> "Cyclic":
        self._master._require_open()
        self._master._layout()
        if self._record is not None:
            trigger = None if self._trigger is None else (self._trigger, float(self._pre), float(self._post),
                                                          bool(self._rearm))
            _kytzq.record_start(self._record, self._columns(), trigger,
                                f"kytzq cyclic, period {self.period * 1000:g} ms")
        try:
            _kytzq.cyclic_start(self.period)
        except BaseException:
            _kytzq.record_stop("the cyclic exchange did not start")
            raise
        self._master._cyclic = True
        return self

    def __exit__(self, exc_type: Any, exc: Any, tb: Any) -> None:
        self._master._cyclic = False
        failure = _kytzq.cyclic_stop()
        reason = failure or ("stopped by an exception" if exc_type is not None else "stopped")
        status = _kytzq.record_stop(reason)
        if status is not None:
            self._final = RecordingStatus(**status)
        if failure and exc_type is None:
            raise Error(failure)
        if self._final is not None and self._final.error and exc_type is None:
            raise Error("the recording ended early: " + self._final.error)

    @property
    def recording(self) -> Optional[RecordingStatus]:
        """The recording's status (rows written, dropped, bytes); None without record=."""
        if self._final is not None:
            return self._final
        status = _kytzq.record_status() if self._record is not None else None
        return RecordingStatus(**status) if status is not None else None

    @property
    def count(self) -> int:
        """Exchanges done since the start."""
        return _kytzq.cyclic_count()


class Master:
    """The open KYT-ZQ chip and its EtherCAT network; made by kytzq.open()."""

    def __init__(self, device: str, simulated: bool, info: tuple[int, int, bytes, int]):
        self.device = device
        self.simulated = simulated
        self.firmware_version, self.firmware_word, self.chip_uid, _count = info
        self._open = True
        self._cyclic = False
        self._layout_lock = threading.Lock()
        self._places: Optional[tuple[list[list[_Place]], list[list[_Place]]]] = None
        self.slaves = [Slave(self, i, identity) for i, identity in enumerate(_kytzq.slave_list())]

    def __repr__(self) -> str:
        state = "open" if self._open else "closed"
        return f"<Master {self.device}{' (virtual)' if self.simulated else ''} {state}, {len(self.slaves)} slave(s)>"

    def __enter__(self) -> "Master":
        return self

    def __exit__(self, exc_type: Any, exc: Any, tb: Any) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        return not self._open

    def close(self) -> None:
        """Stops a cyclic exchange, takes the slaves back to PREOP when one is in OP and closes the library."""
        global _open_master
        if not self._open:
            return
        self._open = False
        self._cyclic = False
        _kytzq.close_device()
        with _open_lock:
            if _open_master is self:
                _open_master = None

    def _require_open(self) -> None:
        if not self._open:
            raise DeviceClosed("the Master is closed; kytzq.open() opens the device again")

    def set_state(self, state: Union[State, str], timeout: float = 5.0) -> None:
        """Takes every slave to `state` one step at a time; StateError names every slave that did not get there."""
        target = _as_state(state)
        self._require_open()
        if not self.slaves:
            raise StateError("no slave on the network", slave=None, state=target, al_status=None)
        self._climb(-1, target, timeout)

    def _climb(self, position: int, target: State, timeout: float) -> None:
        reached, step, failing = _kytzq.set_state(position, target, int(timeout * 1000))
        if reached:
            return
        step = State(step)
        if not failing:
            raise StateError(f"the network did not reach {step.name}", slave=None, state=step, al_status=None)
        reasons = []
        for slave, now, code in failing:
            name = self.slaves[slave].name if slave < len(self.slaves) else "?"
            where = _kytzq.state_text(now) if now is not None else "an unknown state"
            status = f", AL status 0x{code:04X} ({_kytzq.al_status_text(code)})" if code is not None else ""
            reasons.append(f"slave {slave} ({name}) is in {where}{status}")
        who = f"slave {failing[0][0]}" if len(failing) == 1 else \
            "slaves " + ", ".join(str(slave) for slave, _, _ in failing)
        raise StateError(f"{who} did not reach {step.name}: " + "; ".join(reasons), slave=failing[0][0], state=step,
                         al_status=failing[0][2], slaves=[slave for slave, _, _ in failing])

    # Diagnostics

    def diag(self, clear: bool = False) -> dict[str, Any]:
        """One sweep of every slave's link status and port error counters (``kyt diag``).

        Returns a dict with the keys of ``kyt --json diag``: ``slaves`` (position, name,
        answered, processing_unit_errors, pdi_errors, ports A-D with link, loop,
        communication and the counters, parent: the slave and port it hangs on, None on the
        master or when it does not answer), ``findings`` (slave, port, cause "errors",
        "link", "power" or "missing", and the text naming the cable to check), ``rises``
        (counters that rose since the previous diag() of this process) and ``uncleared``
        (with clear=True: slaves whose counters could not be cleared first).
        """
        self._require_open()
        return _kytzq.diag(len(self.slaves), clear)

    def dc(self) -> dict[str, Any]:
        """One sweep of every slave's distributed clock (``kyt dc``).

        Returns a dict with the keys of ``kyt --json dc``: ``slaves`` (position, name,
        answered, dc, bits 32/64 or 0, reference, delay_ns, offset_ns, difference_ns:
        negative when behind the reference clock, difference_min_ns and difference_max_ns
        since the first dc() of this process, sync0, cycle_ns, start_time_ns, al_status),
        ``stable`` (the chip's DC-stable flag) and ``findings`` (slave, None for the network;
        cause "settled", "off", "drift", "sync0", "32bit", "jump", "unsettled", "refused",
        "nodc" or "missing"; and the text).
        """
        self._require_open()
        return _kytzq.dc(len(self.slaves))

    def wait_dc_stable(self, timeout: float = 5.0) -> bool:
        """Waits until the chip reports DC stable: True once it does, False when timeout seconds pass first."""
        self._require_open()
        if timeout < 0:
            raise ValueError("timeout is seconds, 0 or more")
        return bool(_kytzq.wait_dc_stable(float(timeout)))

    def topology(self) -> list[tuple[int, Optional[int], Optional[str]]]:
        """Which slave hangs on which port (``kyt topology``): (position, parent, port) for each
        slave that answers; parent and port are None for the slave on the master."""
        sweep = self.diag()
        return [(s["position"], s["parent"]["slave"] if s["parent"] else None,
                 s["parent"]["port"] if s["parent"] else None) for s in sweep["slaves"] if s["answered"]]

    # Process data

    def exchange(self) -> None:
        """One exchange: the outputs go out, the inputs come back."""
        self._require_open()
        self._layout()
        _kytzq.exchange()

    def cyclic(self, period: float = 0.002, record: Optional[Union[str, os.PathLike]] = None,
               entries: Optional[list[Any]] = None, trigger: Optional[str] = None, pre: float = 0.0,
               post: float = 1.0, rearm: bool = False) -> Cyclic:
        """`with master.cyclic(period=0.002):` exchanges every period on a background thread.

        The slaves' inputs and outputs are read and written meanwhile; a
        failure that stops the thread is raised on the next access and when
        the block ends.

        record=PATH writes every exchange to a CSV file (.csv.gz compressed):
        the entries given ('SLAVE:INDEX:SUB' or (slave, index, subindex)),
        all mapped entries without them. trigger='SLAVE:INDEX:SUB>VALUE' (or
        <VALUE, ' rises', ' falls', ' changes') keeps only the pre seconds
        before and post seconds after the event, once or re-armed. The
        writing runs on a thread of its own; the file ends complete when the
        block ends, and a recording that could not write everything raises
        Error then (the exchange went on meanwhile).
        """
        self._require_open()
        return Cyclic(self, period, record, entries, trigger, pre, post, rearm)

    def _check_cyclic(self) -> None:
        self._require_open()
        if self._cyclic:
            failure = _kytzq.cyclic_failure()
            if failure:
                raise Error(failure)

    def _forget_layout(self) -> None:
        with self._layout_lock:
            self._places = None

    def _layout(self) -> tuple[list[list[_Place]], list[list[_Place]]]:
        """Where each slave's entries lie in the output and input images, read once from the slaves."""
        with self._layout_lock:
            if self._places is None:
                self._places = self._scan()
            return self._places

    def _scan(self) -> tuple[list[list[_Place]], list[list[_Place]]]:
        if self.slaves and _kytzq.slave_state(0xFF) & 0x0F in (State.INIT, State.BOOT):
            raise Error("the process data layout is read over CoE, which needs every slave in PREOP or above: "
                        "call set_state(State.PREOP) first")
        # The application library's scan: assignment and mapping over CoE or
        # from the SII, names from the SII, the ESI library and the dictionary.
        layout: tuple[list[list[_Place]], list[list[_Place]]] = (
            [[] for _ in self.slaves], [[] for _ in self.slaves])
        for direction, slave, key, index, sub, name, mapping_key, bit_offset, bit_length, type_name in \
                _kytzq.scan_layout():
            if slave < len(self.slaves):
                layout[direction][slave].append(_Place(index, sub, name, bit_offset, bit_length, type_name, key,
                                                       mapping_key))
        return layout


def open(device: str = "pcie", simulate: Union[None, bool, str, os.PathLike] = None, dc: bool = True) -> Master:
    """Opens the chip over its USB or PCIe bridge and starts the EtherCAT network.

    The network starts with distributed clocks (activation 0x0300 at a 2 ms
    cycle), as the workbench with "DC Active" checked; dc=False starts it without.

    simulate=True runs on the virtual chip's built-in network, a path on the
    network of that ENI or network file (as KYT_SIMULATOR does); None leaves
    the choice to KYT_SIMULATOR in the environment. One Master is open per
    process, and a process builds one virtual network.
    """
    global _open_master, _simulator_value
    if device not in ("usb", "pcie"):
        raise ValueError(f"device is 'usb' or 'pcie', not {device!r}")
    with _open_lock:
        if _open_master is not None:
            raise Error("a Master is already open in this process (the library drives one device per process); "
                        "close it first")
        if simulate is not None and simulate is not False:
            value = "1" if simulate is True else os.path.abspath(os.fspath(simulate))
            why = _kytzq.select_simulator("" if value == "1" else value)
            if why:
                raise Error(f"simulate: {why}")
            if _simulator_value is not None and _simulator_value != value:
                os.environ["KYT_SIMULATOR"] = _simulator_value
                raise Error(f"this process already runs the virtual network of {_simulator_value}; a process "
                            f"builds one virtual network")
            os.environ["KYT_SIMULATOR"] = value
        simulated = os.environ.get("KYT_SIMULATOR", "") not in ("", "0")
        if simulated:
            # The plug-in builds its network at the first open, even one that fails.
            _simulator_value = os.environ["KYT_SIMULATOR"]
        info = _kytzq.open_device(device == "usb", 2_000_000, bool(dc))
        try:
            master = Master(device, simulated, info)
        except BaseException:
            _kytzq.close_device()
            raise
        _open_master = master
        return master


@atexit.register
def _close_at_exit() -> None:
    if _open_master is not None:
        _open_master.close()


# ---- Helpers for scripts -------------------------------------------------------

def wait_for(condition: Callable[[], Any], timeout: float = 5.0, interval: float = 0.005,
             message: str = "the condition") -> Any:
    """Calls condition() until it returns something true, which is returned; Timeout after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise Timeout(f"{message} did not come true within {timeout} s")
        time.sleep(interval)


def cia402_controlword(statusword: int) -> int:
    """The CiA 402 controlword that leads a drive from the state its statusword shows towards "operation enabled"."""
    if statusword & 0x4F == 0x08:
        return 0x80  # fault: reset
    if statusword & 0x4F == 0x40:
        return 0x06  # switch on disabled: shut down
    if statusword & 0x6F == 0x21:
        return 0x07  # ready to switch on: switch on
    if statusword & 0x6F in (0x23, 0x27):
        return 0x0F  # switched on, or enabled: enable operation
    return 0x06
