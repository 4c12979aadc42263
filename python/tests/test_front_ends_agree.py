"""kyt and kytzq asked the same questions on the same virtual network give the
same answers: the slaves with their states, and a state step that fails,
with every slave that did not follow, its state and its AL status code."""

import json
import os
import subprocess

import pytest

import kytzq
from kytzq import State

KYT = os.environ.get("KYT_EXE")
pytestmark = pytest.mark.skipif(not KYT, reason="kyt is not built (KYT_EXE unset)")


def kyt(*args: str) -> tuple[int, dict]:
    run = subprocess.run([KYT, "--simulate", "--json", *args], capture_output=True, text=True, timeout=120,
                         env={**os.environ, "KYT_SIMULATOR": ""})
    return run.returncode, json.loads(run.stdout)


def test_slaves_and_states_agree(master):
    rc, listed = kyt("slaves")
    assert rc == 0
    assert [(s["position"], s["name"], s["vendor_id"], s["product_code"], s["revision"], s["state"])
            for s in listed["slaves"]] == \
        [(s.position, s.name, s.vendor_id, s.product_code, s.revision, str(s.state)) for s in master.slaves]


def test_a_failed_step_names_the_same_slaves_states_and_codes(master):
    rc, stepped = kyt("states", "BOOT", "-t", "500")
    assert rc == 1 and not stepped["reached"]
    by_kyt = {s["position"]: (s["state"], s["al_status_code"]) for s in stepped["slaves"] if s["state"] != "BOOT"}

    with pytest.raises(kytzq.StateError) as e:
        master.set_state(State.BOOT, timeout=0.5)
    by_kytzq = {i: (str(master.slaves[i].state), master.slaves[i].al_status) for i in e.value.slaves}
    assert by_kytzq == by_kyt and by_kyt
