#!/usr/bin/env python3
"""Batch replace benchmark. On seeded corpora, the core run (back-up off and on) and the built
program's command line (back-up on, start-up included, as sed's) against sed, perl, sd and rpl
and against reading and rewriting every byte; the built program driven through its real window
in Xvfb, as a user runs it, beside its command line; and a run over ten small files while another
program leaves gigabytes unwritten on the same disk. Every contender works on a fresh copy,
every result is checked (and every back-up against the original); medians are printed, with
ratios measured in the same series.

    python3 bench/replace/run_bench.py [--build build] [--data /work/bench-data/replace]
        [--runs 3] [--corpora many,dense,big,gb18030,cp1252] [--window-runs 3] [--dirty-gb 3]
        [--window-corpora many]   (also many-gb18030, many-cp1252: the many corpus re-encoded)
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

import xwindow

FIND, REPLACEMENT = "Widget", "Gadget"
ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", QT_QPA_PLATFORM="offscreen")
ENCODING = {"gb18030": "GB18030", "cp1252": "windows-1252", "many-gb18030": "GB18030",
            "many-cp1252": "windows-1252"}
SKIP = set()  # tools left out (--skip)


def timed(argv, cwd, ok=(0,)):
    """Runs argv; returns (wall seconds, peak KB, stdout). The peak comes from /usr/bin/time,
    whose own small image is what the child starts from (a fork of Python would count
    Python's). ok: the exit statuses that are no failure (the command line says 1 when it left
    a file alone, which the check then judges)."""
    peak_file = os.path.join(os.path.dirname(os.path.abspath(cwd)), "peak.txt")
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv, cwd=cwd,
                          env=ENV, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if proc.returncode not in ok:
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


def cli(program, backup=True):
    """The program's command line over the working folder, as a script calls it."""
    argv = [program, "--find", FIND, "--replace", REPLACEMENT]
    return argv + ([] if backup else ["--no-backup"]) + ["."]


def contenders(bench, program, names, kind):
    every = {
        "core": [bench, "run", ".", FIND, REPLACEMENT],
        "core+bak": [bench, "run", ".", FIND, REPLACEMENT, "backup"],
        "read+rewrite": [bench, "baseline", "."],
        "cli": cli(program),
        "sed": ["sed", "-i", f"s/{FIND}/{REPLACEMENT}/gI"] + names,
        "perl": ["perl", "-pi", "-e", f"s/\\Q{FIND}\\E/{REPLACEMENT}/gi"] + names,
        "sd": ["sd", "-s", "-f", "i", FIND, REPLACEMENT] + names,
        "rpl": ["rpl", "-q", "-F", "-i", FIND, REPLACEMENT] + names,
    }
    wanted = ["core", "core+bak", "read+rewrite", "cli", "sed", "perl"]
    if kind not in ENCODING:  # sd reads UTF-8 only; rpl takes minutes: the UTF-8 corpora
        wanted += [t for t in ("sd", "rpl") if shutil.which(t) and t not in SKIP]
    return {k: every[k] for k in wanted}


def check(bench, kind, name, orig, work):
    mode = "crlf" if name.startswith(("core", "cli")) else "keep"
    args = [bench, "check", orig, work, FIND, REPLACEMENT, mode]
    if kind in ENCODING:
        args.append(ENCODING[kind])
    if name in ("core+bak", "cli"):
        res = subprocess.run([bench, "checkbak", orig, work], env=ENV, capture_output=True,
                             text=True)
        print(f"  {kind} {name}: {res.stdout.strip()}", flush=True)
        if res.returncode != 0:
            sys.exit(f"{name} made wrong back-ups on {kind}")
    shutil.rmtree(os.path.join(work, "bak"), ignore_errors=True)
    res = subprocess.run(args, env=ENV, capture_output=True, text=True)
    print(f"  {kind} {name}: {res.stdout.strip()}", flush=True)
    if res.returncode != 0:
        sys.exit(f"{name} gave wrong results on {kind}: {res.stderr}")


def measure(bench, program, kind, orig, work, runs):
    names = sorted(n for n in os.listdir(orig))
    size_mb = sum(os.path.getsize(os.path.join(orig, n)) for n in names) / 1e6
    times, peaks = {}, {}
    for run in range(runs):
        cmds = contenders(bench, program, names, kind)
        order = list(cmds)
        order = order[run % len(order):] + order[:run % len(order)]  # spread any drift
        for name in order:
            if name == "rpl" and run > 0:
                continue  # minutes per run: measured once
            fresh_copy(orig, work)
            wall, peak, out = timed(cmds[name], work, (0, 1) if name == "cli" else (0,))
            if name.startswith("core") or name == "read+rewrite":
                wall = float(field(out, "seconds"))  # the run itself, without start-up
            times.setdefault(name, []).append(wall)
            peaks[name] = max(peaks.get(name, 0), peak)
            if run == 0 and name != "read+rewrite":
                check(bench, kind, name, orig, work)
    shutil.rmtree(work)
    return size_mb, times, peaks


def report(kind, size_mb, times, peaks, runs):
    med = {k: statistics.median(v) for k, v in times.items()}
    tools = [t for t in ("sed", "perl", "sd", "rpl") if t in med]
    fastest = min(tools, key=lambda t: med[t])
    print(f"\n{kind}: {size_mb:.0f} MB, median of {runs} runs (rpl: one run)")
    print(f"| {'contender':<13}| {'seconds':>8} | {'MB/s':>7} | {'core+bak ÷ it':>13} |"
          f" {'peak MB':>7} |")
    print(f"|{'-' * 14}|{'-' * 10}|{'-' * 9}|{'-' * 15}|{'-' * 9}|")
    for name in med:
        ratio = med["core+bak"] / med[name]
        print(f"| {name:<13}| {med[name]:8.3f} | {size_mb / med[name]:7.0f} | {ratio:13.2f} |"
              f" {peaks[name] / 1024:7.1f} |")
    print(f"fastest tool: {fastest}; core ÷ fastest = {med['core'] / med[fastest]:.2f};"
          f" core+bak ÷ fastest = {med['core+bak'] / med[fastest]:.2f};"
          f" core+bak ÷ core = {med['core+bak'] / med['core']:.2f}")
    print("all runs (s): " + "; ".join(
        f"{k} " + " ".join(f"{x:.2f}" for x in v) for k, v in times.items()), flush=True)


def window_in_x(bench, program, kind, orig, work, runs):
    """The program as a user runs it, in a real X server, against the core with the same
    settings and against sed -i, in one series."""
    names = sorted(os.listdir(orig))
    server = xwindow.XServer()
    series = {}
    try:
        for run in range(runs):
            plan = ["window+bak", "core+bak", "cli", "window", "core", "sed"]
            plan = plan[run % len(plan):] + plan[:run % len(plan)]
            for name in plan:
                fresh_copy(orig, work)
                if name.startswith("window"):
                    seconds = xwindow.run_in_window(server, program, work, FIND, REPLACEMENT,
                                                    backup=name.endswith("+bak"))
                elif name == "cli":
                    seconds = timed(cli(program), work, (0, 1))[0]  # start-up included, as sed's
                elif name.startswith("core"):
                    argv = [bench, "run", ".", FIND, REPLACEMENT]
                    if name.endswith("+bak"):
                        argv.append("backup")
                    seconds = float(field(timed(argv, work)[2], "seconds"))
                else:
                    seconds = timed(["sed", "-i", f"s/{FIND}/{REPLACEMENT}/gI"] + names, work)[0]
                series.setdefault(name, []).append(seconds)
                if run == 0 and name == "cli":
                    check(bench, kind, name, orig, work)
                elif run == 0 and name != "sed":
                    check(bench, kind, "core+bak" if name.endswith("+bak") else "core", orig,
                          work)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)
    med = {k: statistics.median(v) for k, v in series.items()}
    print(f"\nthrough the window in Xvfb, {kind} corpus, median of {runs} runs")
    for name in ("window+bak", "window", "cli", "core+bak", "core", "sed"):
        print(f"| {name:<11}| {med[name]:7.3f} s | ÷ sed -i {med[name] / med['sed']:5.2f} |")
    print(f"window+bak ÷ core+bak = {med['window+bak'] / med['core+bak']:.2f};"
          f" window ÷ core = {med['window'] / med['core']:.2f};"
          f" window+bak ÷ window = {med['window+bak'] / med['window']:.2f};"
          f" cli ÷ window+bak = {med['cli'] / med['window+bak']:.2f}")
    print("all runs (s): " + "; ".join(
        f"{k} " + " ".join(f"{x:.2f}" for x in v) for k, v in series.items()), flush=True)


def others_unwritten_data(bench, data, gigabytes, runs):
    """Ten small changed files, rewritten with the back-up on, with and without a few GB that
    another program has written but the system has not yet put on disk."""
    folder = os.path.join(data, "dirty")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    work = os.path.join(folder, "files")
    filler = os.path.join(folder, "filler.bin")

    def one(dirty):
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        for i in range(10):
            with open(os.path.join(work, f"f{i}.txt"), "w") as f:
                f.write(f"line {i} with a Widget in it\n")
        subprocess.run(["sync"], check=True)
        if dirty:
            subprocess.run(["dd", "if=/dev/zero", f"of={filler}", "bs=1M",
                            f"count={gigabytes * 1024}", "status=none"], check=True)
        seconds = float(field(timed([bench, "run", ".", FIND, REPLACEMENT, "backup"], work)[2],
                              "seconds"))
        if os.path.exists(filler):
            os.remove(filler)
        subprocess.run(["sync"], check=True)
        return seconds

    clean = [one(False) for _ in range(runs)]
    dirty = [one(True) for _ in range(runs)]
    shutil.rmtree(folder, ignore_errors=True)
    print(f"\nten small files, back-up on, median of {runs} runs: "
          f"{statistics.median(clean) * 1000:.0f} ms on a quiet disk, "
          f"{statistics.median(dirty) * 1000:.0f} ms with {gigabytes} GB of another program's "
          f"data not yet written")
    print("all runs (ms): quiet " + " ".join(f"{x * 1000:.0f}" for x in clean) +
          "; busy " + " ".join(f"{x * 1000:.0f}" for x in dirty), flush=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    ap.add_argument("--data", default="/work/bench-data/replace")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--corpora", default="many,dense,big,gb18030,cp1252")
    ap.add_argument("--window-runs", type=int, default=3)
    ap.add_argument("--dirty-gb", type=int, default=3)
    ap.add_argument("--window-corpora", default="many")
    ap.add_argument("--skip", default="", help="tools to leave out, e.g. rpl,sd")
    args = ap.parse_args()
    SKIP.update(t for t in args.skip.split(",") if t)
    bench = os.path.abspath(os.path.join(args.build, "bench/replace/bench_replace"))
    program = os.path.abspath(os.path.join(args.build, "zembrit"))

    def corpus(kind):
        orig = os.path.join(args.data, kind, "orig")
        if not os.path.isdir(orig):
            subprocess.run([bench, "corpus", kind, orig], check=True)
        return orig

    for kind in [k for k in args.corpora.split(",") if k]:
        orig = corpus(kind)
        size_mb, times, peaks = measure(bench, program, kind, orig,
                                        os.path.join(args.data, kind, "work"), args.runs)
        report(kind, size_mb, times, peaks, args.runs)
    for kind in [k for k in args.window_corpora.split(",") if k and args.window_runs > 0]:
        window_in_x(bench, program, kind, corpus(kind), os.path.join(args.data, kind, "work"),
                    args.window_runs)
    if args.dirty_gb > 0:
        others_unwritten_data(bench, args.data, args.dirty_gb, max(args.runs, 3))


if __name__ == "__main__":
    main()
