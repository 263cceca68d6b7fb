#!/usr/bin/python3
"""vantor-cli finds a medium that fails in one place: reads over a range that fail with EIO
(the check goes on past them), one bit that reads flipped, and writes to a range that are
acknowledged and forgotten. ext4 on a good medium of 256 MiB; the lie is armed where a check
file's data lies, after the fill (eio, flip) or before it (drop).

    faults_test.py VANTOR-CLI eio|flip|drop
"""
import sys

import media
from media import MIB, check_sums, expect, say, vantor

SIZE = 256 * MIB
SEED = 11


def test():
    if len(sys.argv) != 3 or sys.argv[2] not in ("eio", "flip", "drop"):
        raise media.Failure("usage: faults_test.py VANTOR-CLI eio|flip|drop")
    cli, lie = sys.argv[1], sys.argv[2]
    media.need_machine(["ext4"])
    if not media.cli_knows_fill(cli):
        raise media.Skip(f"{cli} has no --fill")
    with media.Rig() as rig:
        medium = rig.medium_of(SIZE, SIZE, "good")
        volume = rig.volume_on(rig.loop_on(medium), "ext4")
        state = rig.state_home()
        if lie == "drop":
            # Past ext4's records at the start and its backups at 128 MiB: only data lands here.
            medium.arm(f"drop {150 * MIB} {151 * MIB}")
        _, filled, _ = vantor(cli, "--fill", f"--seed={SEED}", "--piece=32M", "--json",
                              volume.root, state=state, want=(0, 3))
        expect(filled is not None, "the fill printed no JSON report")
        if lie != "drop":
            # The middle of the second check file, 1 MiB of it.
            target = media.check_files(volume)[1]
            at = media.medium_offset(target, target.stat().st_size // 2) // MIB * MIB
            medium.arm(f"eio {at} {at + MIB}" if lie == "eio" else f"flip {at + 1000} 6")
        volume.remount()
        _, report, _ = vantor(cli, "--check", "--json", volume.root, state=state, want=3)
        say(medium.status())
        expect(report is not None, "the check printed no JSON report")
        check_sums(report)
        b = report["bytes"]
        expect(report["verdict"] == "faulty", f"verdict {report['verdict']}")
        expect(report["bad_ranges_count"] >= 1, "no bad range")
        if lie == "eio":
            expect(b["unreadable"] >= 4096, f"eio: no unreadable bytes: {b}")
            # It goes on past the range: all but the few MiB around it are good.
            expect(b["good"] >= report["total"] - 4 * MIB, f"eio: the check stopped: {b}")
        elif lie == "flip":
            expect(b["changed"] + b["corrupted"] > 0, f"flip: nothing changed: {b}")
            expect(b["good"] == report["total"] - 4096,
                   f"flip: one bit should cost one block: {b}")
        else:
            expect(b["good"] <= report["total"] - MIB, f"drop: the lost MiB counted good: {b}")
            expect(b["good"] >= report["total"] - 2 * MIB, f"drop: more than the MiB lost: {b}")


if __name__ == "__main__":
    sys.exit(media.main(test))
