#!/usr/bin/env python3
"""An end-of-line check of one device: identity, firmware version (0x100A)
and process data. Prints one line per check and exits with 1 when any fails.

    python3 end_of_line.py --simulate --slave 2 --vendor 0x78557 --product 0x22020 --firmware 1.1
"""

import argparse
import sys

import kytzq
from kytzq import State


def number(text: str) -> int:
    return int(text, 0)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--device", choices=("usb", "pcie"), default="pcie")
    parser.add_argument("--simulate", action="store_true", help="the virtual chip's built-in network")
    parser.add_argument("--slave", type=int, default=0)
    parser.add_argument("--vendor", type=number, required=True)
    parser.add_argument("--product", type=number, required=True)
    parser.add_argument("--firmware", required=True, help="expected manufacturer software version (0x100A)")
    args = parser.parse_args()

    results = []

    def check(what: str, ok: bool, detail: str) -> None:
        results.append(ok)
        print(f"{'PASS' if ok else 'FAIL'}  {what}: {detail}")

    with kytzq.open(args.device, simulate=args.simulate or None) as master:
        if args.slave >= len(master.slaves):
            print(f"FAIL  slave {args.slave}: the network has {len(master.slaves)} slave(s)")
            return 1
        dut = master.slaves[args.slave]
        check("vendor id", dut.vendor_id == args.vendor, f"0x{dut.vendor_id:X}")
        check("product code", dut.product_code == args.product, f"0x{dut.product_code:X}")
        master.set_state(State.PREOP)
        identity = dut.sdo_read(0x1018, 1, "UINT32")
        check("0x1018:01 matches the SII", identity == dut.vendor_id, f"0x{identity:X}")
        firmware = dut.sdo_read(0x100A, 0, "STRING")
        check("firmware version", firmware == args.firmware, firmware)

        master.set_state(State.OP)
        check("state OP", dut.state == State.OP, f"{dut.state.name}, AL status {dut.al_status_text}")
        # Devices that mirror outputs to inputs: every output pattern comes back.
        if len(dut.outputs) and len(dut.outputs) == len(dut.inputs):
            for pattern in (0x55, 0xAA):
                for k, key in enumerate(dut.outputs):
                    dut.outputs[key] = bool(pattern >> (k % 8) & 1) if isinstance(dut.outputs[key], bool) else pattern
                for _ in range(3):
                    master.exchange()
                echoed = list(dut.inputs.values()) == list(dut.outputs.values())
                check(f"outputs 0x{pattern:02X} read back", echoed, f"{len(dut.inputs)} entries")
        master.set_state(State.PREOP)
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
