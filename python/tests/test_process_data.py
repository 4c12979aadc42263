import pytest

import kytzq
from kytzq import State

TARGET = 40000


def enable(drive):
    """Leads the drive through the CiA 402 state machine to operation enabled."""
    def step():
        drive.outputs["Controlword"] = kytzq.cia402_controlword(drive.inputs["Statusword"])
        return drive.inputs["Statusword"] & 0x6F == 0x27
    kytzq.wait_for(step, timeout=3, message="operation enabled")


def test_drive_enabled_and_moved_by_name_and_by_index(master):
    master.set_state(State.OP)
    drive = master.slaves[0]
    assert set(drive.outputs) == {"Controlword", "Target position", "Modes of operation"}
    with master.cyclic(period=0.002) as cyclic:
        drive.outputs[(0x607A, 0)] = drive.inputs["Position actual value"]
        enable(drive)
        drive.outputs["Target position"] = TARGET
        kytzq.wait_for(lambda: drive.inputs[(0x6064, 0)] == TARGET, timeout=5)
        assert drive.inputs["Statusword"] & 0x0400  # target reached
        assert drive.inputs["Modes of operation display"] == 8
        assert cyclic.count > 0
    # Back the way it came, so later tests find it at rest.
    drive.outputs["Target position"] = 0
    for _ in range(60):
        master.exchange()
    assert drive.inputs["Position actual value"] == 0


def test_explicit_exchange_bits_and_signs(master):
    master.set_state(State.OP)
    dio, io = master.slaves[2], master.slaves[3]
    dio.outputs["Output 3"] = True
    dio.outputs[(0x7000, 32)] = 1
    io.outputs[(0x7010, 2)] = 0xA5
    master.exchange()
    master.exchange()
    # The I/O slaves show their outputs in their inputs.
    assert dio.inputs["Input 3"] is True and dio.inputs["Input 32"] is True and dio.inputs["Input 1"] is False
    assert io.inputs[(0x6010, 2)] == 0xA5
    drive = master.slaves[1]
    drive.outputs["Modes of operation"] = -1
    assert drive.outputs["Modes of operation"] == -1


def test_mapping_mistakes(master):
    master.set_state(State.SAFEOP)
    drive = master.slaves[0]
    with pytest.raises(KeyError, match="Statusword"):
        drive.outputs["Statusword"]
    with pytest.raises(kytzq.Error, match="read only"):
        drive.inputs["Statusword"] = 1
    with pytest.raises(ValueError):
        drive.outputs["Controlword"] = 0x10000
    with pytest.raises(ValueError):
        drive.outputs["Modes of operation"] = 200


def test_layout_needs_preop(master):
    master.set_state(State.INIT)
    with pytest.raises(kytzq.Error, match="PREOP"):
        master.exchange()
