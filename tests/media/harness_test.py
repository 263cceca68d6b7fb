#!/usr/bin/python3
"""The fake media themselves, proved with dd and cmp before any check of vantor-cli leans on
them: a folded medium aliases, a zero medium reads zeros past what it keeps, an armed range
fails with EIO, a flipped bit shows, dropped writes are gone, and a file system on a lying
medium loses what was written to it, through a loop device with direct I/O, past every cache.

    harness_test.py
"""
import hashlib
import os
import sys

import media
from media import GIB, MIB, expect, run, say


def dd_write(device, source, at_mib, count_mib=1):
    run(["dd", f"if={source}", f"of={device}", "bs=1M", f"seek={at_mib}", f"count={count_mib}",
         "oflag=direct", "conv=notrunc,fsync", "status=none"])


def dd_read(device, target, at_mib, count_mib=1, check=True):
    return run(["dd", f"if={device}", f"of={target}", "bs=1M", f"skip={at_mib}",
                f"count={count_mib}", "iflag=direct", "status=none"], check=check, quiet=True)


def same(a, b):
    return run(["cmp", "-s", a, b], check=False).returncode == 0


def differing_bits(a, b):
    data_a, data_b = open(a, "rb").read(), open(b, "rb").read()
    return sum(bin(x ^ y).count("1") for x, y in zip(data_a, data_b))


def digest_of(path):
    try:
        return hashlib.sha256(path.read_bytes()).digest()
    except OSError:
        return None


def random_file(folder, name, mib):
    path = folder / name
    path.write_bytes(os.urandom(mib * MIB))
    return path


def raw_media(rig):
    """Each medium's lie through a loop device, with dd and cmp."""
    pattern = random_file(rig.folder, "pattern", 1)
    back = rig.folder / "back"

    with media.Rig() as fold:
        device = fold.loop_on(fold.medium_of(GIB, 256 * MIB, "fold")).device
        dd_write(device, pattern, 300)
        dd_read(device, back, 44)
        expect(same(pattern, back), "fold: 1 MiB written at 300 MiB is not found at 44 MiB")
        dd_read(device, back, 300)
        expect(same(pattern, back), "fold: 1 MiB written at 300 MiB does not read back there")
        say("fold: 1 MiB written at 300 MiB reads back at 44 MiB: the medium aliases")

    with media.Rig() as zeros:
        device = zeros.loop_on(zeros.medium_of(GIB, 256 * MIB, "zeros")).device
        dd_write(device, pattern, 10)
        dd_write(device, pattern, 700)
        dd_read(device, back, 10)
        expect(same(pattern, back), "zeros: what was written at 10 MiB is not kept")
        # Everything past 256 MiB, straight from the device.
        proc = run(["cmp", "-n", str(768 * MIB), "-i", f"{256 * MIB}:0", device, "/dev/zero"],
                   check=False)
        expect(proc.returncode == 0, f"zeros: past 256 MiB is not all zeros: {proc.stdout}")
        say("zeros: kept below 256 MiB; 768 MiB past it read as zeros, 1 MiB written there"
            " included")

    with media.Rig() as good:
        medium = good.medium_of(256 * MIB, 256 * MIB, "good")
        device = good.loop_on(medium).device
        for at in (0, 128, 255):
            dd_write(device, pattern, at)
            dd_read(device, back, at)
            expect(same(pattern, back), f"good: 1 MiB at {at} MiB did not read back")
        say("good: 1 MiB at 0, 128 and 255 MiB read back as written")

        medium.arm(f"flip {100 * MIB + 12345} 5")
        dd_write(device, pattern, 100)
        dd_read(device, back, 100)
        bits = differing_bits(pattern, back)
        expect(bits == 1, f"flip: {bits} bits differ, not 1")
        say("flip: exactly one bit differs")

        medium.arm(f"eio {50 * MIB} {51 * MIB}")
        proc = dd_read(device, back, 50, check=False)
        expect(proc.returncode != 0 and "Input/output error" in proc.stderr,
               f"eio: the read went through: {proc.stderr}")
        proc = dd_read(device, back, 52, check=False)
        expect(proc.returncode == 0, "eio: a read past the range failed too")
        say("eio: a read of 50 MiB fails with EIO, one of 52 MiB does not")

        medium.arm(f"drop {200 * MIB} {201 * MIB}")
        dd_write(device, pattern, 200)
        dd_read(device, back, 200)
        expect(run(["cmp", "-s", "-n", str(MIB), back, "/dev/zero"], check=False).returncode == 0,
               "drop: a dropped write was kept")
        say("drop: 1 MiB written at 200 MiB was acknowledged and reads back as zeros")


def file_system_lies(rig):
    """ext4 on each lying medium: a file written first is damaged by those written later, or
    reads zeros where the medium keeps nothing; on the good medium every file reads back."""
    for mode, claim in (("fold", GIB), ("zeros", GIB), ("good", 256 * MIB)):
        with media.Rig() as fake:
            loop = fake.loop_on(fake.medium_of(claim, 256 * MIB, mode))
            volume = fake.volume_on(loop, "ext4")
            sums = {}
            n = 0
            while True:
                data = os.urandom(16 * MIB)
                target = volume.root / f"f{n}"
                try:
                    with open(target, "wb") as out:
                        out.write(data)
                        os.fsync(out.fileno())
                except OSError:
                    target.unlink()
                    break
                sums[target] = hashlib.sha256(data).digest()
                n += 1
            run(["sync"])
            volume.remount()
            lost = [t.name for t, digest in sums.items() if digest_of(t) != digest]
            say(f"ext4 on {mode}: {n} files of 16 MiB written, {len(lost)} do not read back"
                f" after mounting again")
            if mode == "good":
                expect(not lost, f"good: files {lost} did not read back")
            else:
                expect(len(lost) >= n // 2, f"{mode}: only {lost} of {n} files lost")


def test():
    media.need_machine(["ext4"])
    with media.Rig(seconds=280) as rig:
        raw_media(rig)
        file_system_lies(rig)


if __name__ == "__main__":
    sys.exit(media.main(test))
