"""kytzq's answers to the agreement test's questions, as one JSON document
on standard output: run with the network file as the only argument."""

import json
import sys

import kytzq


def entries(process_data):
    # (index, subindex, name, bit offset, bit length) per entry; padding is no entry.
    return [f"0x{i:04X}:{s:02X} {name}" for i, s, name, *_ in process_data.entries() if i]


def main(network):
    answers = {}
    with kytzq.open(simulate=network) as master:
        answers["slaves"] = [{"position": s.position, "name": s.name, "vendor_id": s.vendor_id,
                              "product_code": s.product_code, "state": str(s.state)} for s in master.slaves]
        answers["entries"] = {str(p): {"inputs": entries(master.slaves[p].inputs),
                                       "outputs": entries(master.slaves[p].outputs)} for p in (0, 1)}
        try:
            master.slaves[0].sdo_read(0x7FFF, 0)
            answers["sdo_abort"] = "none"
        except kytzq.SdoAbort as e:
            answers["sdo_abort"] = f"0x{e.abort_code:08X}" if e.abort_code is not None else "unknown"
        failed = []
        try:
            master.set_state(kytzq.State.BOOT)
            answers["boot_exit"] = 0
        except kytzq.StateError as e:
            failed = e.slaves
            answers["boot_exit"] = 1
        answers["boot"] = {"failed": failed,
                           "slaves": [{"position": s.position, "state": str(s.state), "al_status": s.al_status}
                                      for s in master.slaves]}
    json.dump(answers, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
