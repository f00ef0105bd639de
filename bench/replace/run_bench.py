#!/usr/bin/env python3
"""Batch replace benchmark: the core run against sed, perl, sd and rpl, and against reading
and rewriting every byte, on three seeded corpora; then the run through the window against
the core run. Every contender works on a fresh copy; results are checked; medians are printed.

    python3 bench/replace/run_bench.py [--build build] [--data /work/bench-data/replace]
                                       [--runs 3] [--corpora many,dense,big] [--window-runs 3]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

FIND, REPLACEMENT = "Widget", "Gadget"
ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", QT_QPA_PLATFORM="offscreen")


def timed(argv, cwd):
    """Runs argv; returns (wall seconds, peak KB, stdout). The peak comes from /usr/bin/time,
    whose own small image is what the child starts from (a fork of Python would count
    Python's)."""
    peak_file = os.path.join(os.path.dirname(os.path.abspath(cwd)), "peak.txt")
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv, cwd=cwd,
                          env=ENV, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed: {proc.returncode}")
    with open(peak_file) as f:
        peak = int(f.read().split()[-1])
    return wall, peak, proc.stdout.decode()


def field(out, name):
    for part in out.split():
        if part.startswith(name + "="):
            return part.split("=", 1)[1]
    raise ValueError(f"no {name} in {out!r}")


def fresh_copy(orig, work):
    if os.path.exists(work):
        shutil.rmtree(work)
    subprocess.run(["cp", "-r", orig, work], check=True)
    subprocess.run(["sync"], check=True)  # no write-back of the copy during the timed run


def contenders(bench, names):
    return {
        "core": [bench, "run", ".", FIND, REPLACEMENT],
        "read+rewrite": [bench, "baseline", "."],
        "sed": ["sed", "-i", f"s/{FIND}/{REPLACEMENT}/gI"] + names,
        "perl": ["perl", "-pi", "-e", f"s/\\Q{FIND}\\E/{REPLACEMENT}/gi"] + names,
        "sd": ["sd", "-s", "-f", "i", FIND, REPLACEMENT] + names,
        "rpl": ["rpl", "-q", "-F", "-i", FIND, REPLACEMENT] + names,
    }


def measure(bench, kind, orig, work, runs):
    names = sorted(n for n in os.listdir(orig))
    size_mb = sum(os.path.getsize(os.path.join(orig, n)) for n in names) / 1e6
    times = {}
    peaks = {}
    for run in range(runs):
        cmds = contenders(bench, names)
        order = list(cmds)
        order = order[run % len(order):] + order[:run % len(order)]  # spread any drift
        for name in order:
            if name == "rpl" and run > 0:
                continue  # minutes per run on the big corpora: measured once
            fresh_copy(orig, work)
            wall, peak, out = timed(cmds[name], work)
            if name in ("core", "read+rewrite"):
                wall = float(field(out, "seconds"))  # the run itself, without start-up
            if name == "core" and run == 0:
                print(f"  {kind} core: {out.strip()}", flush=True)
            times.setdefault(name, []).append(wall)
            peaks[name] = max(peaks.get(name, 0), peak)
            if run == 0 and name != "read+rewrite":
                mode = "crlf" if name == "core" else "keep"
                shutil.rmtree(os.path.join(work, "bak"), ignore_errors=True)
                res = subprocess.run([bench, "check", orig, work, FIND, REPLACEMENT, mode],
                                     env=ENV, capture_output=True, text=True)
                print(f"  {kind} {name}: {res.stdout.strip()}", flush=True)
                if res.returncode != 0:
                    sys.exit(f"{name} gave wrong results on {kind}: {res.stderr}")
    shutil.rmtree(work)
    return size_mb, times, peaks


def report(kind, size_mb, times, peaks, runs):
    med = {k: statistics.median(v) for k, v in times.items()}
    tools = ["sed", "perl", "sd", "rpl"]
    fastest = min(tools, key=lambda t: med[t])
    print(f"\n{kind}: {size_mb:.0f} MB, median of {runs} runs (rpl: one run)")
    print(f"| {'contender':<13}| {'seconds':>8} | {'MB/s':>7} | {'core ÷ it':>9} | {'peak MB':>7} |")
    print(f"|{'-' * 14}|{'-' * 10}|{'-' * 9}|{'-' * 11}|{'-' * 9}|")
    for name in ["core", "read+rewrite"] + tools:
        ratio = med["core"] / med[name]
        print(f"| {name:<13}| {med[name]:8.3f} | {size_mb / med[name]:7.0f} | {ratio:9.2f} |"
              f" {peaks[name] / 1024:7.1f} |")
    print(f"fastest tool: {fastest}; core ÷ fastest tool = {med['core'] / med[fastest]:.2f};"
          f" core ÷ read+rewrite = {med['core'] / med['read+rewrite']:.2f}")
    print("all runs (s): " + "; ".join(
        f"{k} " + " ".join(f"{x:.2f}" for x in v) for k, v in times.items()), flush=True)


def window_vs_core(bench, window, orig, work, runs):
    core, win = [], []
    for run in range(runs):
        for name in (["core", "window"] if run % 2 == 0 else ["window", "core"]):
            fresh_copy(orig, work)
            if name == "core":
                _, _, out = timed([bench, "run", work, FIND, REPLACEMENT], work)
                core.append(float(field(out, "seconds")))
            else:
                _, _, out = timed([window, work, FIND, REPLACEMENT], work)
                win.append(float(field(out, "seconds")))
    shutil.rmtree(work)
    mc, mw = statistics.median(core), statistics.median(win)
    print(f"\nwindow vs core on many, median of {runs} runs: core {mc:.3f} s, window {mw:.3f} s,"
          f" window ÷ core = {mw / mc:.2f}")
    print("all runs (s): core " + " ".join(f"{x:.2f}" for x in core) +
          "; window " + " ".join(f"{x:.2f}" for x in win), flush=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    ap.add_argument("--data", default="/work/bench-data/replace")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--corpora", default="many,dense,big")
    ap.add_argument("--window-runs", type=int, default=3)
    args = ap.parse_args()
    bench = os.path.abspath(os.path.join(args.build, "bench/replace/bench_replace"))
    window = os.path.abspath(os.path.join(args.build, "bench/replace/bench_replace_window"))
    for kind in [k for k in args.corpora.split(",") if k]:
        orig = os.path.join(args.data, kind, "orig")
        if not os.path.isdir(orig):
            subprocess.run([bench, "corpus", kind, orig], check=True)
        size_mb, times, peaks = measure(bench, kind, orig, os.path.join(args.data, kind, "work"),
                                        args.runs)
        report(kind, size_mb, times, peaks, args.runs)
    if args.window_runs > 0:
        orig = os.path.join(args.data, "many", "orig")
        if not os.path.isdir(orig):
            subprocess.run([bench, "corpus", "many", orig], check=True)
        window_vs_core(bench, window, orig, os.path.join(args.data, "many", "work"),
                       args.window_runs)


if __name__ == "__main__":
    main()
