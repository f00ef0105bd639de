#!/usr/bin/env python3
"""System calls of the command line per file, against the budget in docs/benchmarks.md.

Counts with strace (-f -c) three runs over folders of small files: one with no file at all (the
program's start and end), one where no file changes, one where every file changes (back-up on),
and gives the calls per file of the last two beyond the first. A count, not a time: it does not
depend on the machine, and the figures are what the budget names.

    python3 bench/replace/count_calls.py [--build build] [--files 1000] [--settle]

--settle waits until the files of the changing folder were last changed over two minutes ago,
as a user's files usually were: only a file changed lately has its old content synced before it
becomes the back-up.
"""
import argparse
import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time

BUDGET_UNCHANGED = 5  # calls for a file that does not change
BUDGET_DATA_SYNCS = 1  # fsync/fdatasync per changed file, its folder's aside
SYNCS = ("fsync", "fdatasync", "sync_file_range", "syncfs", "sync")


def counts(program, folder, backup):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        argv = ["strace", "-f", "-c", "-o", out.name, program, "--find", "widget", "--replace",
                "Gadget"] + ([] if backup else ["--no-backup"]) + [folder]
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        table = collections.Counter()
        for line in out.read().splitlines():
            fields = line.split()
            # % time, seconds, usecs/call, calls, [errors], syscall
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                table[fields[-1]] = int(fields[3])
        return table


def file_syncs(program, folder):
    """Data syncs of the files themselves: those of the run's record in bak (one or two a commit
    group, batched like the folders' syncs) are left out."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        argv = ["strace", "-f", "-y", "-e", "trace=fdatasync,sync_file_range", "-o", out.name,
                program, "--find", "widget", "--replace", "Gadget", folder]
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return sum(1 for line in out.read().splitlines()
                   if ("fdatasync(" in line or "sync_file_range(" in line)
                   and "zembrit-last-run" not in line)


def make(folder, files, content):
    os.makedirs(folder)
    for i in range(files):
        with open(os.path.join(folder, f"f{i:05}.txt"), "w") as f:
            f.write(content)


def per_file(table, base, files):
    calls = {k: (table[k] - base.get(k, 0)) / files for k in table}
    return {k: v for k, v in calls.items() if v >= 0.05}


def show(title, calls):
    total = sum(calls.values())
    print(f"{title}: {total:.1f} calls a file")
    for name, n in sorted(calls.items(), key=lambda kv: -kv[1]):
        print(f"  {name:<16}{n:6.2f}")
    return total


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    ap.add_argument("--files", type=int, default=1000)
    ap.add_argument("--settle", action="store_true")
    args = ap.parse_args()
    if not shutil.which("strace"):
        sys.exit("strace is needed: apt-get install strace")
    program = os.path.abspath(os.path.join(args.build, "zembrit"))
    root = tempfile.mkdtemp(prefix="zembrit-calls-")
    try:
        empty, same, changing = (os.path.join(root, n) for n in ("empty", "same", "changing"))
        os.makedirs(empty)
        make(same, args.files, "hello world, line one\nanother line\n")
        make(changing, args.files, "hello Widget, line one\nanother line\n")
        # Run twice (all calls, then the syncs by file): a second folder made with it, as settled.
        again = changing + "-again"
        make(again, args.files, "hello Widget, line one\nanother line\n")
        if args.settle:
            print("waiting 125 s for the files to settle", flush=True)
            time.sleep(125)
        base = counts(program, empty, True)
        unchanged = per_file(counts(program, same, True), base, args.files)
        changing_table = counts(program, changing, True)
        changed = per_file(changing_table, base, args.files)
        # A few calls a folder (its lock, its sync) spread over the files: a tenth of a call.
        ok = round(show("a file that does not change", unchanged), 1) <= BUDGET_UNCHANGED
        show("a file that changes (back-up on)", changed)
        all_syncs = sum(changed.get(k, 0) for k in ("fdatasync", "sync_file_range"))
        data_syncs = file_syncs(program, again) / args.files
        folder_syncs = changing_table["fsync"] - base.get("fsync", 0)
        print(f"data syncs a changed file: {data_syncs:.2f} (with the run record's, "
              f"a few a commit group: {all_syncs:.2f}); folder syncs in all: "
              f"{folder_syncs:.0f} for {args.files} files")
        ok = ok and data_syncs <= BUDGET_DATA_SYNCS + (0 if args.settle else 1)
        print("within the budget" if ok else "OVER THE BUDGET")
        return 0 if ok else 1
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    sys.exit(main())
