#!/usr/bin/env python3
"""The threads and descriptors a run holds at its peak, and its time, for each build given, on
a fresh copy of a corpus each run (the command line, back-up on), alternating:

    python3 bench/replace/peak_use.py --program now=build/zembrit \\
        --program before=../main/build/zembrit [--runs 3] [--corpus /tmp/zb/many-orig]

The corpus is the one bench_replace makes (`bench_replace corpus many DIR`). The figures come
from /proc/<pid>/status and /proc/<pid>/fd, read as often as the machine allows while the run
goes on, so a thread or descriptor held for less than a sample's time may be missed.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import time

FIND, REPLACE = "Widget", "Gadget"  # what bench_replace's corpus holds


def sample(pid):
    """(threads, descriptors) of the process now, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            threads = next(int(line.split()[1]) for line in status if line.startswith("Threads:"))
        return threads, len(os.listdir(f"/proc/{pid}/fd"))
    except (FileNotFoundError, ProcessLookupError, StopIteration):
        return None


def one_run(program, corpus, work):
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(corpus, work)
    subprocess.run(["sync"], check=True)
    began = time.monotonic()
    child = subprocess.Popen([program, "--find", FIND, "--replace", REPLACE, work],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak_threads = peak_fds = 0
    while child.poll() is None:
        seen = sample(child.pid)
        if seen:
            peak_threads = max(peak_threads, seen[0])
            peak_fds = max(peak_fds, seen[1])
    elapsed = time.monotonic() - began
    if child.returncode not in (0, 1):
        raise SystemExit(f"{program} ended with {child.returncode}")
    return elapsed, peak_threads, peak_fds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", action="append", required=True, help="NAME=PATH")
    ap.add_argument("--corpus", default="/tmp/zb/many-orig")
    ap.add_argument("--work", default="/tmp/zb/peak-work")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    programs = [entry.split("=", 1) for entry in args.program]
    results = {name: [] for name, _ in programs}
    for _ in range(args.runs):
        for name, program in programs:
            results[name].append(one_run(os.path.abspath(program), args.corpus, args.work))
    shutil.rmtree(args.work, ignore_errors=True)
    print("| build | median time | peak threads | peak descriptors |")
    print("|---|---|---|---|")
    for name, runs in results.items():
        print(f"| {name} | {statistics.median(r[0] for r in runs):.2f} s "
              f"| {max(r[1] for r in runs)} | {max(r[2] for r in runs)} |")
    for name, runs in results.items():
        print(f"{name}: " + " ".join(f"{r[0]:.2f}" for r in runs) + " s")


if __name__ == "__main__":
    main()
