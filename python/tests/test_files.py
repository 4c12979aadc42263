import pytest

import kytzq


def test_foe_round_trip(preop):
    drive = preop.slaves[0]
    data = bytes(range(256)) * 3 + b"tail"
    drive.foe_write("test.bin", data)
    assert drive.foe_read("test.bin") == data
    with pytest.raises(kytzq.Error, match="password"):
        drive.foe_read("test.bin", password=0x1234)
    with pytest.raises(kytzq.Error):
        drive.foe_read("missing.bin")


def test_sii_round_trip(master):
    io = master.slaves[3]
    image = io.sii_read()
    assert int.from_bytes(image[16:20], "little") == 0x78557  # vendor id, word 8
    changed = bytearray(image)
    changed[0x1C * 2 + 1] ^= 0x01  # a byte outside the checksummed area
    try:
        io.sii_write(bytes(changed))
        assert io.sii_read() == bytes(changed)
    finally:
        io.sii_write(image)
    assert io.sii_read() == image


def test_sii_write_refuses_a_wrong_checksum(master):
    image = bytearray(master.slaves[3].sii_read())
    image[0] ^= 0xFF
    with pytest.raises(kytzq.Error, match="checksum"):
        master.slaves[3].sii_write(bytes(image))


def test_dc_settles_and_the_flag_follows(master):
    assert master.wait_dc_stable(timeout=5.0)
    sweep = master.dc()
    assert sweep["stable"]
    assert [f["cause"] for f in sweep["findings"]] == ["settled"] and sweep["findings"][0]["slave"] is None
    assert [(s["dc"], s["bits"], s["reference"]) for s in sweep["slaves"]] == [
        (True, 64, True), (True, 64, False), (True, 32, False), (False, 0, False)]
    assert all(abs(s["difference_ns"]) < 100 and s["sync0"] and s["cycle_ns"] == 2_000_000
               for s in sweep["slaves"][:3])


def test_without_dc_the_flag_never_comes():
    with kytzq.open(simulate=True, dc=False) as m:
        assert not m.wait_dc_stable(timeout=0.3)
        assert [f["cause"] for f in m.dc()["findings"]] == ["off"]
        with pytest.raises(ValueError):
            m.wait_dc_stable(timeout=-1)


def test_diag_and_topology_of_the_line(master):
    sweep = master.diag(clear=True)
    assert sweep["uncleared"] == [] and sweep["findings"] == []
    assert [s["answered"] for s in sweep["slaves"]] == [True] * 4
    assert sweep["slaves"][0]["name"] == master.slaves[0].name
    assert [p["port"] for p in sweep["slaves"][1]["ports"]] == ["A", "B", "C", "D"]
    assert sweep["slaves"][3]["ports"][1]["loop"] == "closed"  # the line ends there
    # A line: each slave on port B of the one before, the first on the master.
    assert master.topology() == [(0, None, None), (1, 0, "B"), (2, 1, "B"), (3, 2, "B")]
    assert master.diag()["rises"] == []
    master.close()
    with pytest.raises(kytzq.DeviceClosed):
        master.diag()
