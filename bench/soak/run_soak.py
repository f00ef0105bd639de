#!/usr/bin/env python3
"""Soak with another program writing meanwhile: a writer process appends numbered lines to
files of the target list at random moments while runs go over a few thousand files, many
times; counts the appended lines that are lost, for the core run (without and with back-up)
and for `sed -i` over the same work.

    python3 bench/soak/run_soak.py [--build build] [--data /work/bench-data/soak]
                                   [--files 3000] [--rounds 10] [--interval-us 300]

Each round replaces "widget" (any case) by WIDGET or Widget in turn, so every file changes in
every round; the writer runs only while the run does.
"""
import argparse
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys

ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
WORDS = ("the of and to in is that for it as was with be by on not this are or from at which "
         "file text replace window folder backup value system number program list order").split()
LINE = re.compile(rb"appended by the writer, line (\d+)")


def make_corpus(folder, files, seed):
    rng = random.Random(seed)
    os.makedirs(folder)
    names = []
    for i in range(files):
        name = f"f{i:05d}.txt"
        lines = []
        for j in range(rng.randint(5, 60)):
            words = [rng.choice(WORDS) for _ in range(rng.randint(4, 14))]
            if j == 0 or rng.random() < 0.1:
                words.insert(rng.randrange(len(words) + 1), rng.choice(["widget", "Widget"]))
            lines.append(" ".join(words))
        with open(os.path.join(folder, name), "w") as f:
            f.write("\n".join(lines) + "\n")
        names.append(name)
    return names


def soak(bench, contender, orig, work, names, rounds, interval_us):
    if os.path.exists(work):
        shutil.rmtree(work)
    subprocess.run(["cp", "-r", orig, work], check=True)
    subprocess.run(["sync"], check=True)
    list_file = work + ".names"
    with open(list_file, "w") as f:
        f.write("\n".join(names) + "\n")
    appended = {}  # line number -> file name
    seconds, reported = [], 0
    for r in range(rounds):
        replacement = "WIDGET" if r % 2 == 0 else "Widget"
        log = work + ".log"
        writer = subprocess.Popen([bench, "write", work, list_file, str(interval_us), str(r + 1),
                                   str(r * 10_000_000 + 1), log])
        if contender == "sed -i":
            start = os.times().elapsed
            subprocess.run(["sed", "-i", f"s/widget/{replacement}/gI"] + names, cwd=work,
                           env=ENV, check=True)
            seconds.append(os.times().elapsed - start)
        else:
            argv = [bench, "run", work, list_file, "widget", replacement]
            if contender.endswith("back-up"):
                argv.append("backup")
            out = subprocess.run(argv, env=ENV, check=True, capture_output=True,
                                 text=True).stdout
            fields = dict(part.split("=") for part in out.split())
            if int(fields["other_problems"]) != 0:
                sys.exit(f"{contender}: {out}")
            reported += int(fields["changed_during_run"])
            seconds.append(float(fields["seconds"]))
        writer.send_signal(signal.SIGTERM)
        if writer.wait() != 0:
            sys.exit("the writer failed")
        with open(log) as f:
            for line in f:
                number, name = line.split()
                appended[int(number)] = name
        os.remove(log)
    # Every line the writer appended must be in the file it went to.
    present = {}
    for name in names:
        with open(os.path.join(work, name), "rb") as f:
            present[name] = {int(n) for n in LINE.findall(f.read())}
    lost = sum(1 for number, name in appended.items() if number not in present[name])
    os.remove(list_file)
    shutil.rmtree(work)
    return len(appended), lost, reported, seconds


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    ap.add_argument("--data", default="/work/bench-data/soak")
    ap.add_argument("--files", type=int, default=3000)
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--interval-us", type=int, default=300)
    ap.add_argument("--seed", type=int, default=9)
    args = ap.parse_args()
    bench = os.path.abspath(os.path.join(args.build, "bench/soak/bench_soak"))
    orig = os.path.join(args.data, f"orig-{args.files}-{args.seed}")
    if not os.path.isdir(orig):
        make_corpus(orig, args.files, args.seed)
    names = sorted(os.listdir(orig))
    print(f"{len(names)} files, {args.rounds} rounds, a line every {args.interval_us} µs on "
          f"average while each run goes on")
    print(f"| {'contender':<18}| {'lines appended':>14} | {'lines lost':>10} |"
          f" {'files reported':>14} | {'seconds a run':>13} |")
    print(f"|{'-' * 19}|{'-' * 16}|{'-' * 12}|{'-' * 16}|{'-' * 15}|")
    for contender in ("core", "core with back-up", "sed -i"):
        total, lost, reported, seconds = soak(bench, contender, orig,
                                              os.path.join(args.data, "work"), names,
                                              args.rounds, args.interval_us)
        shown = "-" if contender == "sed -i" else str(reported)
        print(f"| {contender:<18}| {total:>14} | {lost:>10} | {shown:>14} |"
              f" {statistics.median(seconds):>13.2f} |", flush=True)


if __name__ == "__main__":
    main()
