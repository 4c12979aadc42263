#!/usr/bin/env python3
"""Brings a CiA 402 drive to OP, enables it through its state machine and
moves it to a target position in cyclic synchronous position mode.

    python3 drive_to_position.py --simulate [--slave 0] [--target 100000]
"""

import argparse

import kytzq
from kytzq import State


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--device", choices=("usb", "pcie"), default="pcie")
    parser.add_argument("--simulate", action="store_true", help="the virtual chip's built-in network")
    parser.add_argument("--slave", type=int, default=0)
    parser.add_argument("--target", type=int, default=100000)
    args = parser.parse_args()

    with kytzq.open(args.device, simulate=args.simulate or None) as master:
        drive = master.slaves[args.slave]
        print(f"drive: {drive.name}, position {drive.position}")
        master.set_state(State.PREOP)
        drive.sdo_write(0x6060, 0, 8, "INT8")  # cyclic synchronous position
        master.set_state(State.OP)
        with master.cyclic(period=0.002):
            # Start from where the drive stands, so enabling it moves nothing.
            drive.outputs["Target position"] = drive.inputs["Position actual value"]

            def enabled() -> bool:
                statusword = drive.inputs["Statusword"]
                drive.outputs["Controlword"] = kytzq.cia402_controlword(statusword)
                return statusword & 0x6F == 0x27

            kytzq.wait_for(enabled, timeout=3, message="operation enabled")
            print("operation enabled")
            drive.outputs["Target position"] = args.target
            kytzq.wait_for(lambda: drive.inputs["Position actual value"] == args.target, timeout=30,
                           message=f"position {args.target}")
            print(f"position {drive.inputs['Position actual value']}, statusword 0x{drive.inputs['Statusword']:04X}")
            drive.outputs["Controlword"] = 0x06  # shut down
        master.set_state(State.PREOP)


if __name__ == "__main__":
    main()
