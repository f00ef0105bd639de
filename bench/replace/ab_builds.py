#!/usr/bin/env python3
"""Builds against each other on every corpus, in one series a corpus: the window of each build
as a user runs it (Xvfb, back-up ticked), the command line of each build that has one, `sed -i`
and `sd` (UTF-8 corpora: sd reads nothing else), alternating, each on a fresh copy; medians,
ratios to the first build, the window's peak memory, every result checked exact. Last, the
aims of the round as ratios measured in the same series: the first build's window on big and
dense against sd, on many against sed -i, on many-gb18030 against many.

    python3 bench/replace/ab_builds.py --program new=build/zembrit \\
        --program old=../old/build/zembrit [--runs 5] [--data /work/bench-data/replace] \\
        [--corpora many,dense,big,many-gb18030] [--no-cli]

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


def series(bench, data, kind, programs, runs, with_cli=True):
    """One corpus: every contender in turn, the order turned each run. Returns the labels in
    order, the seconds of each, and the windows' peak resident size (KB)."""
    orig = os.path.join(data, kind, "orig")
    if not os.path.isdir(orig):
        subprocess.run([bench, "corpus", kind, orig], check=True)
    work = os.path.join(data, kind, "work")
    peak_file = os.path.join(data, kind, "window-peak.txt")
    names = sorted(os.listdir(orig))
    plan = []
    for name, program in programs.items():
        plan.append((f"window {name}", "window", program))
        if with_cli and has_command_line(program):
            plan.append((f"cli {name}", "cli", program))
    plan.append(("sed -i", "sed", None))
    if shutil.which("sd") and kind not in run_bench.ENCODING:
        plan.append(("sd", "sd", None))
    server = xwindow.XServer()
    times, peaks = {}, {}
    try:
        for run in range(runs):
            order = plan[run % len(plan):] + plan[:run % len(plan)]
            for label, how, program in order:
                run_bench.fresh_copy(orig, work)
                if how == "window":
                    seconds = xwindow.run_in_window(server, program, work, run_bench.FIND,
                                                    run_bench.REPLACEMENT, backup=True,
                                                    peak_file=peak_file)
                    with open(peak_file) as f:
                        peaks[label] = max(peaks.get(label, 0), int(f.read().split()[-1]))
                elif how == "cli":
                    seconds = run_bench.timed(run_bench.cli(program), work, (0, 1))[0]
                elif how == "sed":
                    seconds = run_bench.timed(
                        ["sed", "-i", f"s/{run_bench.FIND}/{run_bench.REPLACEMENT}/gI"] + names,
                        work)[0]
                else:
                    seconds = run_bench.timed(["sd", "-s", "-f", "i", run_bench.FIND,
                                               run_bench.REPLACEMENT] + names, work)[0]
                times.setdefault(label, []).append(seconds)
                if run == 0 and how in ("window", "cli"):
                    run_bench.check(bench, kind, "cli" if how == "cli" else "core+bak", orig,
                                    work)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)
    return [label for label, _, _ in plan], times, peaks


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", action="append", required=True, help="NAME=PATH")
    ap.add_argument("--build", default=os.path.join(here, "..", "..", "build"),
                    help="for bench_replace (the corpus and the checks)")
    ap.add_argument("--data", default="/work/bench-data/replace")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--corpora", default="many,dense,big,many-gb18030")
    ap.add_argument("--no-cli", action="store_true", help="the windows, sed and sd alone")
    args = ap.parse_args()
    bench = os.path.abspath(os.path.join(args.build, "bench/replace/bench_replace"))
    programs = dict(p.split("=", 1) for p in args.program)
    programs = {k: os.path.abspath(v) for k, v in programs.items()}
    first = next(iter(programs))
    windows = {}
    for kind in [k for k in args.corpora.split(",") if k]:
        labels, times, peaks = series(bench, args.data, kind, programs, args.runs,
                                      not args.no_cli)
        med = {k: statistics.median(v) for k, v in times.items()}
        mine = f"window {first}"
        windows[kind] = med
        print(f"\n{kind} corpus, back-up on, median of {args.runs} runs")
        print(f"| contender | median | ÷ {mine} | ÷ sed -i |" + (" ÷ sd |" if "sd" in med else "") +
              " peak |")
        print("|---|---|---|---|" + ("---|" if "sd" in med else "") + "---|")
        for label in labels:
            cells = f"| {label} | {med[label]:.2f} s | {med[label] / med[mine]:.2f} |" \
                    f" {med[label] / med['sed -i']:.2f} |"
            if "sd" in med:
                cells += f" {med[label] / med['sd']:.2f} |"
            cells += f" {peaks[label] / 1024:.0f} MB |" if label in peaks else " |"
            print(cells)
        print("all runs (s): " + "; ".join(
            f"{k} " + " ".join(f"{x:.2f}" for x in v) for k, v in times.items()), flush=True)
    mine = f"window {first}"
    aims = [("big", "sd", 0.25), ("dense", "sd", 0.4), ("many", "sed -i", 0.06)]
    print(f"\naims, {mine} (back-up ticked):")
    for kind, other, aim in aims:
        if kind in windows and other in windows[kind]:
            ratio = windows[kind][mine] / windows[kind][other]
            print(f"  {kind}: {ratio:.2f} × {other} (aim <= {aim})")
    if "many" in windows and "many-gb18030" in windows:
        ratio = windows["many-gb18030"][mine] / windows["many"][mine]
        print(f"  many-gb18030: {ratio:.2f} × many (aim <= 1.2)")


if __name__ == "__main__":
    main()
