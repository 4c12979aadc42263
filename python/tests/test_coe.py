import pytest

import kytzq


@pytest.mark.parametrize("index, sub, type_name, expected", [
    (0x1018, 1, "UINT32", 0x78557),
    (0x1018, 2, "UNSIGNED32", 0x15370),
    (0x6060, 0, "INT8", 8),
    (0x6081, 0, "uint32", 1000),
    (0x100A, 0, "STRING", "1.4"),
])
def test_sdo_read_typed(preop, index, sub, type_name, expected):
    assert preop.slaves[0].sdo_read(index, sub, type_name) == expected


def test_sdo_write_read_round_trip(preop):
    drive = preop.slaves[1]
    drive.sdo_write(0x607A, 0, -123456, "INT32")
    assert drive.sdo_read(0x607A, 0, "INT32") == -123456
    assert drive.sdo_read(0x607A, 0) == (-123456).to_bytes(4, "little", signed=True)
    drive.sdo_write(0x607A, 0, bytes(4))
    assert drive.sdo_read(0x607A, 0, "INT32") == 0


def test_complete_access_reads_a_record(preop):
    data = preop.slaves[0].sdo_read(0x1018, 0, complete_access=True)
    assert 0x78557 in [int.from_bytes(data[i:i + 4], "little") for i in range(len(data) - 3)]


@pytest.mark.parametrize("write, index, sub, code", [
    (False, 0x2FFF, 0, 0x06020000),   # no such object
    (False, 0x1018, 9, 0x06090011),   # no such subindex
    (True, 0x1018, 1, 0x06010002),    # read only
])
def test_sdo_abort_raised_with_its_code(preop, write, index, sub, code):
    drive = preop.slaves[0]
    with pytest.raises(kytzq.SdoAbort) as e:
        if write:
            drive.sdo_write(index, sub, 1, "UINT32")
        else:
            drive.sdo_read(index, sub)
    assert (e.value.abort_code, e.value.index, e.value.subindex, e.value.slave) == (code, index, sub, 0)
    assert e.value.abort_text in str(e.value) and f"0x{code:08X}" in str(e.value)


def test_value_and_type_mistakes_are_refused_before_sending(preop):
    drive = preop.slaves[0]
    with pytest.raises(ValueError):
        drive.sdo_write(0x6060, 0, 300, "INT8")
    with pytest.raises(ValueError):
        drive.sdo_read(0x6060, 0, "WORD")
    with pytest.raises(TypeError):
        drive.sdo_write(0x6060, 0, 5)


def test_dictionary(preop):
    objects = {o.index: o for o in preop.slaves[0].dictionary()}
    status = objects[0x6041]
    assert status.name == "Statusword" and status.object_code == 7
    entry = status.entries[0]
    assert (entry.subindex, entry.bit_length, entry.type_name, entry.access_text) == (0, 16, "UNSIGNED16", "R_R_R_")
    # A record with gaps lists the subindices it has.
    assert [e.subindex for e in objects[0x1C32].entries] == list(range(10)) + [11, 12, 13, 32]
    assert preop.slaves[0].sdo_read(0x6041, 0, entry.type_name) >= 0
