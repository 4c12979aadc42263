#!/usr/bin/env python3
"""What a kytzq call costs Python on top of the library call it makes.

Each operation runs in rounds of N calls: once through the Python API
(Master.exchange(), Slave.sdo_read()) and once as the same service called N
times from C++ (_kytzq.native_loop). The difference per call is Python's
own cost: argument checks, the binding, releasing and taking the GIL, the
result objects. An SDO read waits for the chip in 1 ms polls, whose wake-up
jitter on a busy machine exceeds Python's cost many times, so the cost is
taken in the calling thread's CPU time (the virtual chip answers in that
thread too): the two ways take turns round by round and the fastest round
of each is compared. Wall time per call is shown beside it.

    PYTHONPATH=build-ci/python python3 bench/kytzq_bench.py [--rounds 7] [-n 300]

Runs on the virtual chip (simulate=True).
"""

import argparse
import sys
import time

import kytzq
from kytzq import _kytzq

LIMIT_US = 20.0


def timed(fn) -> tuple[float, float]:
    """Wall and thread CPU seconds of fn()."""
    wall, cpu = time.perf_counter(), time.thread_time()
    fn()
    return time.perf_counter() - wall, time.thread_time() - cpu


def loop(fn, n: int):
    def run() -> None:
        for _ in range(n):
            fn()
    return run


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("-n", type=int, default=100)
    args = parser.parse_args()

    with kytzq.open(simulate=True) as master:
        master.set_state(kytzq.State.OP)
        drive = master.slaves[0]
        operations = {
            "exchange": (master.exchange, lambda: _kytzq.native_loop("exchange", args.n, 0, 0, 0)),
            "sdo_read": (lambda: drive.sdo_read(0x6041, 0, "UINT16"),
                         lambda: _kytzq.native_loop("sdo_read", args.n, 0, 0x6041, 0)),
        }
        rows = []
        for name, (python_call, native) in operations.items():
            python_call()  # the layout is read once, before timing
            python_rounds, native_rounds = [], []
            for _ in range(args.rounds):
                python_rounds.append(timed(loop(python_call, args.n)))
                native_rounds.append(timed(native))
            per_call = [min(r[k] for r in rounds) / args.n * 1e6
                        for rounds in (python_rounds, native_rounds) for k in (0, 1)]
            rows.append((name, *per_call))
        master.set_state(kytzq.State.PREOP)

    failed = False
    print(f"{'operation':<10} {'wall us':>9} {'C++ wall us':>12} {'cpu us':>9} {'C++ cpu us':>11} "
          f"{'python adds us':>15}", file=sys.stderr)
    for name, wall, cpu, native_wall, native_cpu in rows:
        added = cpu - native_cpu
        failed |= added > LIMIT_US
        print(f"{name:<10} {wall:>9.1f} {native_wall:>12.1f} {cpu:>9.1f} {native_cpu:>11.1f} {added:>15.1f}",
              file=sys.stderr)
    print(f"limit: {LIMIT_US} us of CPU per call added by Python", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
