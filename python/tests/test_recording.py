"""Master.cyclic(record=...): a drive's motion recorded and read back, a
trigger's window, and a file that cannot be written."""

import math

import pytest

import kytzq
from kytzq import State

from test_process_data import enable

TARGET = 30000


def test_drive_motion_recorded_at_every_exchange(master, tmp_path):
    master.set_state(State.OP)
    drive = master.slaves[0]
    path = tmp_path / "drive.csv.gz"
    entries = ["0:0x6064:0", (0, 0x6041, 0), "0:0x607A:0", "2:0x6000:1"]
    with master.cyclic(period=0.002, record=path, entries=entries) as cyclic:
        drive.outputs[(0x607A, 0)] = drive.inputs["Position actual value"]
        enable(drive)
        drive.outputs["Target position"] = TARGET
        kytzq.wait_for(lambda: drive.inputs[(0x6064, 0)] == TARGET, timeout=5)
        kytzq.wait_for(lambda: cyclic.recording.rows_written > 0, timeout=5)
        assert cyclic.recording.rows_dropped == 0
    status = cyclic.recording
    assert status.ended and status.error == "" and status.end == "stopped"
    rec = kytzq.read_recording(path)
    assert [(c.slave, c.index, c.subindex, c.type) for c in rec.columns] == [
        (0, 0x6064, 0, "INTEGER32"), (0, 0x6041, 0, "UNSIGNED16"), (0, 0x607A, 0, "INTEGER32"), (2, 0x6000, 1, "BOOLEAN")]
    assert len(rec.times) == status.rows_written
    assert rec.exchanges == list(range(len(rec.exchanges)))  # every exchange, none dropped
    assert rec.end == "stopped" and not rec.truncated
    positions = rec.column(0, 0x6064, 0)
    targets = rec.column(0, 0x607A, 0)
    # The drive follows its target: never past it, reaching it at the end.
    moved = [i for i, t in enumerate(targets) if t == TARGET]
    assert moved and positions[-1] == TARGET
    assert all(a <= b for a, b in zip(positions[moved[0]:], positions[moved[0] + 1:]))
    assert all(not math.isnan(v) for v in positions)
    statuswords = rec.column(0, 0x6041, 0)
    assert int(statuswords[-1]) & 0x6F == 0x27


def test_trigger_window_around_a_bit_that_rises(master, tmp_path):
    master.set_state(State.OP)
    dio = master.slaves[2]
    dio.outputs["Output 1"] = False
    path = tmp_path / "event.csv"
    with master.cyclic(period=0.002, record=path, trigger="2:0x6000:1 rises", pre=0.05, post=0.05) as cyclic:
        kytzq.wait_for(lambda: cyclic.count > 50, timeout=5)
        assert cyclic.recording.armed
        dio.outputs["Output 1"] = True
        kytzq.wait_for(lambda: cyclic.recording.ended, timeout=5)
    rec = kytzq.read_recording(path)
    assert len(rec.columns) > 20  # every mapped entry
    bit = rec.column(2, 0x6000, 1)
    fired = next(row for row, text in rec.notes if text.startswith("trigger 1: 2:0x6000:01"))
    assert bit[fired] == 1 and bit[fired - 1] == 0
    assert all(v == 0 for v in bit[:fired])
    assert rec.times[0] >= rec.times[fired] - 0.05 - 1e-6
    assert rec.times[-1] <= rec.times[fired] + 0.05 + 1e-6
    assert rec.end == "trigger 1 captured"


def test_unwritable_file_raises_before_the_exchange_starts(master, tmp_path):
    master.set_state(State.OP)
    with pytest.raises(kytzq.Error, match="cannot write .*: No such file or directory"):
        with master.cyclic(record=tmp_path / "no" / "such" / "x.csv"):
            pass
    with pytest.raises(ValueError, match="not mapped"):
        with master.cyclic(record=tmp_path / "x.csv", entries=["0:0x1234:0"]):
            pass
    with pytest.raises(ValueError, match="expected SLAVE:INDEX:SUB"):
        with master.cyclic(record=tmp_path / "x.csv", trigger="0:0x6064:0 jumps"):
            pass
    # Nothing was left running: a plain cyclic block starts.
    with master.cyclic() as cyclic:
        kytzq.wait_for(lambda: cyclic.count > 0, timeout=5)
        assert cyclic.recording is None
