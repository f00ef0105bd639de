#!/usr/bin/env python3
"""The peak memory (resident set) of an undo against the size of the run record it reads, for
each build given, alternating:

    python3 bench/replace/undo_memory.py --program now=build/zembrit \\
        --program before=../main/build/zembrit [--record-mb 250] [--work /tmp/zb/undo-memory]

A real run over one file gives the record's head (its folder, its texts) and the form of a
file's line; lines for made-up files are added until the record is as big as asked. Two kinds:
"listed", whose files are gone, so that the undo lists each one (what it keeps for its lines
counts too); and "put back before", where an earlier undo marked all but the real file put
back, so that the undo reads the record and does one file. The figure is the undo's own peak
(wait4's ru_maxrss), the ratio its share of the record's size.
"""
import argparse
import os
import shutil
import subprocess

RECORD = ".zembrit-last-run"


def make_folder(program, work, record_mb, kind):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(os.path.join(work, "real.txt"), "wb") as f:
        f.write(b"abc\n")
    subprocess.run([program, "--find", "abc", "--replace", "xyz", work], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    path = os.path.join(work, "bak", RECORD)
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    real = next(line for line in lines[1:] if line.startswith(b'{"name"'))
    # The real line's digests, for made-up names of the same length as a long real name's.
    tail = real[real.index(b'","backup"'):]
    want = record_mb * 1024 * 1024
    size = os.path.getsize(path)
    with open(path, "ab") as f:
        index = 0
        block = []
        while size < want:
            name = f"some folder's file number {index:09d}.txt".encode().hex().encode()
            line = b'{"name":"' + name + tail + b"\n"
            if kind == "put back before":
                line += b'{"restored":"' + name + b'"}\n'
            block.append(line)
            size += len(line)
            index += 1
            if len(block) == 10000:
                f.write(b"".join(block))
                block = []
        f.write(b"".join(block))
    return os.path.getsize(path), index


def undo_peak(program, work):
    child = subprocess.Popen([program, "--undo", work], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        raise SystemExit(f"{program} --undo ended with {code}")
    return usage.ru_maxrss * 1024  # bytes


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", action="append", required=True, help="NAME=PATH")
    ap.add_argument("--record-mb", type=int, default=250)
    ap.add_argument("--work", default="/tmp/zb/undo-memory")
    args = ap.parse_args()
    programs = [entry.split("=", 1) for entry in args.program]
    print("| build | record | files named | record size | undo's peak RSS | ratio |")
    print("|---|---|---|---|---|---|")
    for kind in ("listed", "put back before"):
        for name, program in programs:
            program = os.path.abspath(program)
            size, files = make_folder(program, args.work, args.record_mb, kind)
            peak = undo_peak(program, args.work)
            print(f"| {name} | {kind} | {files} | {size / 2**20:.0f} MiB "
                  f"| {peak / 2**20:.0f} MiB | {peak / size:.2f} |", flush=True)
    shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
