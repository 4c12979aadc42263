#!/usr/bin/env python3
"""A long run in OP with distributed clocks on the 64-slave line.

Opens the virtual chip with bench/data/line64.txt (the vendor ESI files in
bench/data/esi/, see that file), starts the network with DC, takes every
slave to OP, exchanges process data every 2 ms on the cyclic thread and
sweeps the clocks every second for the time given. It reports the time from
the start to DC stable, then whether DC stayed stable, the largest system
time difference once stable, the slaves that left OP and the sweep's
findings. The network runs on the steady clock, so the run takes as long as
it says.

    PYTHONPATH=build-ci/python python3 bench/dc_run.py [--minutes 10]

Not part of CI.
"""

import argparse
import os
import sys
import time

import kytzq


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--line", default=os.path.join(os.path.dirname(__file__), "data", "line64.txt"))
    args = parser.parse_args()

    start = time.monotonic()
    with kytzq.open("pcie", simulate=args.line) as master:
        opened = time.monotonic()
        if not master.wait_dc_stable(timeout=10.0):
            print("DC did not become stable within 10 s of the start")
            return 1
        stable_after = time.monotonic() - opened
        master.set_state(kytzq.State.OP, timeout=30.0)
        dc_slaves = [s["position"] for s in master.dc()["slaves"] if s["dc"]]
        print(f"{len(master.slaves)} slaves, {len(dc_slaves)} with DC; DC stable {stable_after * 1e3:.0f} ms "
              f"after the network start (open took {(opened - start):.1f} s)")
        worst = 0
        unstable = 0
        sweeps = 0
        left_op = set()
        findings = set()
        with master.cyclic(period=0.002) as run:
            end = time.monotonic() + args.minutes * 60
            while time.monotonic() < end:
                time.sleep(1.0)
                sweep = master.dc()
                sweeps += 1
                unstable += 0 if sweep["stable"] else 1
                for s in sweep["slaves"]:
                    if s["dc"] and not s["reference"]:
                        worst = max(worst, abs(s["difference_ns"]))
                    if s["al_status"]:
                        left_op.add(s["position"])
                for f in sweep["findings"]:
                    if f["cause"] != "settled":
                        findings.add(f["text"])
            exchanges = run.count
    print(f"{args.minutes:g} min in OP: {sweeps} sweeps, {exchanges} exchanges; DC not stable in {unstable} "
          f"sweeps; largest difference {worst} ns; slaves with an AL status: {sorted(left_op) or 'none'}")
    for text in sorted(findings):
        print("  " + text)
    return 0 if unstable == 0 and not left_op and worst < 100 else 1


if __name__ == "__main__":
    sys.exit(main())
