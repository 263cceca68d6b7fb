#!/usr/bin/env python3
"""How fast the kernel takes zeros at each write size, in a folder: the sweep behind the size
of the creation run's write calls.

For each file size, `dd if=/dev/zero bs=W` writes a fresh file at every write size W, in
interleaved rounds (the order turns each round), with the folder's file system synced between
runs so that one run's writeback does not slow the next. Prints the median seconds and GB/s
per size and write size, and which write size was fastest for each file size.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

KIB = 1024
MIB = 1024 * KIB


def timed_dd(path, write_size, total):
    count = total // write_size
    start = time.perf_counter()
    subprocess.run(
        ["dd", "if=/dev/zero", f"of={path}", f"bs={write_size}", f"count={count}", "status=none"],
        check=True,
    )
    seconds = time.perf_counter() - start
    os.unlink(path)
    return seconds


def sync_folder(folder):
    subprocess.run(["sync", "-f", folder], check=False)


def sweep(folder, sizes_mib, writes_kib, rounds):
    path = os.path.join(folder, "vantor-write-sweep.bin")
    results = {}
    for size in sizes_mib:
        total = size * MIB
        times = {w: [] for w in writes_kib}
        for n in range(rounds):
            order = writes_kib if n % 2 == 0 else list(reversed(writes_kib))
            for w in order:
                sync_folder(folder)
                times[w].append(timed_dd(path, w * KIB, total))
        results[size] = {w: statistics.median(t) for w, t in times.items()}
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="+", help="folders to write in (tmpfs, ext4, ...)")
    parser.add_argument("--sizes", default="256,1024,4096", help="file sizes in MiB")
    parser.add_argument("--writes", default="32,64,128,256,512,1024", help="write sizes in KiB")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    writes = [int(w) for w in args.writes.split(",")]

    with open("/proc/cpuinfo") as info:
        model = next((l.split(":", 1)[1].strip() for l in info if l.startswith("model name")), "?")
    print(f"processor: {model}; kernel {os.uname().release}; {args.rounds} rounds, medians")
    for folder in args.folders:
        fs = subprocess.run(["stat", "-f", "-c", "%T", folder], capture_output=True, text=True)
        print(f"\n{folder} ({fs.stdout.strip()})")
        print("  size MiB | " + " | ".join(f"{w:>5} KiB" for w in writes) + " | fastest")
        for size, by_write in sweep(folder, sizes, writes, args.rounds).items():
            best = min(by_write, key=by_write.get)
            cells = " | ".join(f"{size / 1024 / by_write[w] * 1.073741824:6.2f} GB/s"
                               for w in writes)
            print(f"  {size:8} | {cells} | {best} KiB")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
