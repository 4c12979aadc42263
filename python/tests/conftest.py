"""The suite runs in one process on the virtual chip's built-in network: two
CiA 402 drives (0, 1), a digital I/O module (2), a plain I/O slave without
CoE (3). The network lives as long as the process; each open starts it over
in INIT."""

import pytest

import kytzq


@pytest.fixture
def master():
    with kytzq.open(simulate=True) as m:
        yield m


@pytest.fixture
def preop(master):
    master.set_state(kytzq.State.PREOP)
    return master
