import threading

import pytest

import kytzq
from kytzq import State


def test_context_manager_closes_and_calls_after_close_raise():
    with kytzq.open("usb", simulate=True) as m:
        assert not m.closed and m.firmware_version != 0 and len(m.chip_uid) == 16
        slave = m.slaves[0]
    assert m.closed
    with pytest.raises(kytzq.DeviceClosed):
        slave.sdo_read(0x1018, 1)
    with pytest.raises(kytzq.DeviceClosed):
        m.exchange()
    m.close()  # a second close does nothing


def test_one_master_per_process(master):
    with pytest.raises(kytzq.Error, match="already open"):
        kytzq.open(simulate=True)
    # The virtual network is built once per process.
    master.close()
    with pytest.raises(kytzq.Error):
        kytzq.open(simulate=__file__)


def test_open_refuses_bad_arguments():
    with pytest.raises(ValueError):
        kytzq.open("serial", simulate=True)
    with pytest.raises(kytzq.Error, match="cannot read"):
        kytzq.open(simulate="/nonexistent/network.xml")


def test_slaves_and_identities(master):
    ids = [(s.position, s.name, s.vendor_id, s.product_code, s.revision) for s in master.slaves]
    assert ids == [(0, "SD402 Servo Drive", 0x78557, 0x15370, 0x00010002),
                   (1, "SD402 Servo Drive", 0x78557, 0x15370, 0x00010002),
                   (2, "DIO 32DI/32DO", 0x78557, 0x00022020, 0x00010000),
                   (3, "IO 2DI/2DO bytes", 0x78557, 0x00030202, 0x00010000)]
    assert all(s.al_status == 0 and s.al_status_text for s in master.slaves)


def test_states_step_up_and_down(master):
    master.set_state("OP")
    assert [s.state for s in master.slaves] == [State.OP] * 4
    master.slaves[1].set_state(State.PREOP)
    assert master.slaves[1].state == State.PREOP and master.slaves[0].state == State.OP
    # Slaves in different states each take their own way.
    master.set_state(State.SAFEOP)
    assert {s.state for s in master.slaves} == {State.SAFEOP}
    master.set_state(State.INIT)
    assert master.slaves[2].state == State.INIT


def test_boot_fails_with_the_slave_and_its_al_status(master):
    # The I/O module has no boot loader: it refuses BOOTSTRAP.
    with pytest.raises(kytzq.StateError) as e:
        master.slaves[2].set_state(State.BOOT, timeout=0.5)
    assert e.value.slave == 2 and e.value.state == State.BOOT
    assert e.value.al_status and e.value.al_status_text in str(e.value)


def test_two_threads_at_once(preop):
    drive, dio = preop.slaves[0], preop.slaves[2]
    failures = []

    def reads(slave, index, expected):
        try:
            for _ in range(30):
                assert slave.sdo_read(index, 0, "UINT32") == expected
        except Exception as e:  # noqa: BLE001 - reported by the test
            failures.append(e)

    threads = [threading.Thread(target=reads, args=(drive, 0x1000, 0x00020192)),
               threading.Thread(target=reads, args=(dio, 0x1000, 0x00030191))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_library_messages_go_to_logging_at_debug_not_to_stdout(capfd, caplog):
    caplog.set_level("DEBUG", logger="kytzq")
    with kytzq.open(simulate=True) as m:
        m.set_state(State.PREOP)
        m.slaves[0].dictionary()
    out, _ = capfd.readouterr()
    assert out == ""
    messages = [r.getMessage() for r in caplog.records if r.name == "kytzq" and r.levelname == "DEBUG"]
    assert "KYT_SetCrcType Begin" in messages


def test_state_keeps_the_error_flag_and_every_failing_slave_is_named(master):
    # Neither I/O slave has a boot loader: both refuse BOOTSTRAP and flag it.
    with pytest.raises(kytzq.StateError) as e:
        master.set_state(State.BOOT, timeout=0.5)
    assert e.value.slaves == [2, 3] and e.value.slave == 2 and e.value.state == State.BOOT
    assert "slaves 2, 3 did not reach BOOT" in str(e.value) and "INIT+ERR" in str(e.value)
    state = master.slaves[2].state
    assert state == State.INIT_ERR and state.error and state.without_error == State.INIT
    assert str(state) == "INIT+ERR"
    # Asking for the state again acknowledges the error.
    master.slaves[2].set_state("init")
    assert master.slaves[2].state == State.INIT and not master.slaves[2].state.error
    with pytest.raises(ValueError):
        master.set_state(0x14)
