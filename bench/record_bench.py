#!/usr/bin/env python3
"""kyt run -t 1 with 64 watched entries on the 64-slave line, with and
without --record, side by side: rows against exchanges, the period's mean
and jitter, the recorder's writer CPU per row, bytes per row (CSV and
.csv.gz) and resident memory over the run. Not part of CI (it runs for
minutes); for example:

    KYT_BIN=build/cli/kyt python3 bench/record_bench.py --seconds 600
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LINE = os.path.join(HERE, "data", "line64.txt")


def entries():
    """The drives' four entries each and the first 44 input channels of the terminals: 64 entries."""
    out = [f"{s}:0x{i:04X}:0" for s in range(1, 6) for i in (0x6040, 0x607A, 0x6041, 0x6064)]
    for slave in range(6, 64, 2):
        for ch in range(8):
            if len(out) < 64:
                out.append(f"{slave}:0x{0x6000 + 0x10 * ch:04X}:1")
    return out


def thread_cpu(pid, name):
    """CPU seconds of the process's thread of that name (0 when there is none)."""
    tick = os.sysconf("SC_CLK_TCK")
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() != name:
                    continue
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / tick
    except OSError:
        pass
    return 0.0


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run(kyt, seconds, record, result):
    args = [kyt, "--json", "run", "-t", "1", "-n", str(seconds * 1000)]
    for e in entries():
        args += ["--watch", e]
    if record:
        args += ["--record", record]
    env = dict(os.environ, KYT_SIMULATOR=LINE)
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    samples = {"rss": [], "cpu": 0.0}

    def watch():
        while p.poll() is None:
            r = rss_kib(p.pid)
            if r:
                samples["rss"].append((time.monotonic(), r))
            c = thread_cpu(p.pid, "kyt-recorder")
            if c:
                samples["cpu"] = c
            time.sleep(1)

    t = threading.Thread(target=watch, daemon=True)
    t.start()
    times, exchanged = [], 0
    for line in p.stdout:
        o = json.loads(line)
        times.append(o["time_ms"])
        exchanged += o["exchanged"]
    err = p.stderr.read()
    p.wait()
    t.join()
    periods = [b - a for a, b in zip(times, times[1:])]
    rss = samples["rss"]
    # Growth after the first 30 s (start-up, the ring made resident).
    warm = [r for (ts, r) in rss if ts - rss[0][0] >= 30] if rss else []
    result.update(code=p.returncode, err=err.strip()[-400:], periods=len(times), exchanged=exchanged,
                  mean_ms=statistics.fmean(periods) if periods else 0,
                  jitter_ms=statistics.pstdev(periods) if periods else 0,
                  rss_growth_kib=(warm[-1] - warm[0]) if len(warm) > 1 else None,
                  writer_cpu_s=samples["cpu"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=600)
    ap.add_argument("--gz-seconds", type=int, default=60)
    ap.add_argument("--out", default="/tmp")
    a = ap.parse_args()
    kyt = os.environ.get("KYT_BIN", "build/cli/kyt")
    csv, gz = os.path.join(a.out, "bench_line64.csv"), os.path.join(a.out, "bench_line64.csv.gz")
    results = {"plain": {}, "csv": {}, "gz": {}}
    threads = [threading.Thread(target=run, args=(kyt, a.seconds, None, results["plain"])),
               threading.Thread(target=run, args=(kyt, a.seconds, csv, results["csv"])),
               threading.Thread(target=run, args=(kyt, a.gz_seconds, gz, results["gz"]))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    sys.path.insert(0, os.path.join(os.path.dirname(kyt), "..", "python"))
    for name, path in (("csv", csv), ("gz", gz)):
        r = results[name]
        rows = 0
        opener = __import__("gzip").open if path.endswith(".gz") else open
        with opener(path, "rt") as f:
            for line in f:
                rows += bool(line) and line[0].isdigit()
        r["rows"] = rows
        r["bytes"] = os.path.getsize(path)
        r["bytes_per_row"] = r["bytes"] / rows if rows else 0
        r["writer_cpu_us_per_row"] = 1e6 * r["writer_cpu_s"] / rows if rows else 0
    json.dump(results, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
