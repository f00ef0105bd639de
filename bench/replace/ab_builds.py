#!/usr/bin/env python3
"""Builds against each other on the many corpus, in one series: the window of each build as a
user runs it (Xvfb, back-up ticked), the command line of each build that has one, `sed -i` and
`sd`, alternating, each on a fresh copy; medians and ratios to the first build.

    python3 bench/replace/ab_builds.py --program new=build/zembrit \\
        --program old=../old/build/zembrit [--runs 5] [--data /work/bench-data/replace]

A build whose program has no command line (it opens a window for --help) is timed through the
window alone.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_bench  # noqa: E402
import xwindow  # noqa: E402


def has_command_line(program):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    try:
        res = subprocess.run([program, "--version"], env=env, capture_output=True, text=True,
                             timeout=10)
    except subprocess.TimeoutExpired:  # a window opened, waiting for a click
        return False
    return res.returncode == 0 and res.stdout.startswith("zembrit")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", action="append", required=True, help="NAME=PATH")
    ap.add_argument("--build", default=os.path.join(here, "..", "..", "build"),
                    help="for bench_replace (the corpus and the checks)")
    ap.add_argument("--data", default="/work/bench-data/replace")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    bench = os.path.abspath(os.path.join(args.build, "bench/replace/bench_replace"))
    programs = dict(p.split("=", 1) for p in args.program)
    programs = {k: os.path.abspath(v) for k, v in programs.items()}
    orig = os.path.join(args.data, "many", "orig")
    if not os.path.isdir(orig):
        subprocess.run([bench, "corpus", "many", orig], check=True)
    work = os.path.join(args.data, "many", "work")
    names = sorted(os.listdir(orig))
    plan = []
    for name, program in programs.items():
        plan.append((f"window {name}", "window", program))
        if has_command_line(program):
            plan.append((f"cli {name}", "cli", program))
    plan.append(("sed -i", "sed", None))
    if shutil.which("sd"):
        plan.append(("sd", "sd", None))
    server = xwindow.XServer()
    series = {}
    try:
        for run in range(args.runs):
            order = plan[run % len(plan):] + plan[:run % len(plan)]
            for label, kind, program in order:
                run_bench.fresh_copy(orig, work)
                if kind == "window":
                    seconds = xwindow.run_in_window(server, program, work, run_bench.FIND,
                                                    run_bench.REPLACEMENT, backup=True)
                elif kind == "cli":
                    seconds = run_bench.timed(run_bench.cli(program), work, (0, 1))[0]
                elif kind == "sed":
                    seconds = run_bench.timed(
                        ["sed", "-i", f"s/{run_bench.FIND}/{run_bench.REPLACEMENT}/gI"] + names,
                        work)[0]
                else:
                    seconds = run_bench.timed(["sd", "-s", "-f", "i", run_bench.FIND,
                                               run_bench.REPLACEMENT] + names, work)[0]
                series.setdefault(label, []).append(seconds)
                if run == 0 and kind in ("window", "cli"):
                    run_bench.check(bench, "many", "cli" if kind == "cli" else "core+bak", orig,
                                    work)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)
    med = {k: statistics.median(v) for k, v in series.items()}
    first = plan[0][0]
    print(f"\nmany corpus, back-up on, median of {args.runs} runs")
    print("| contender | median | ÷ " + first + " | ÷ sed -i |")
    print("|---|---|---|---|")
    for label, _, _ in plan:
        print(f"| {label} | {med[label]:.2f} s | {med[label] / med[first]:.2f} |"
              f" {med[label] / med['sed -i']:.2f} |")
    print("all runs (s): " + "; ".join(
        f"{k} " + " ".join(f"{x:.2f}" for x in v) for k, v in series.items()), flush=True)


if __name__ == "__main__":
    main()
