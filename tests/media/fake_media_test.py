#!/usr/bin/python3
"""vantor-cli finds a fake medium: a file system of KIND on a medium that claims 1 GiB and
keeps 256 MiB (FAT: 512 MiB and 128 MiB), reading the rest as zeros or folding it onto the
start; and a good medium passes with every byte good.

    fake_media_test.py VANTOR-CLI KIND good|zeros|fold

The probe runs on a fresh volume of its own; the fill on another, which is then mounted again
before the check, so that nothing the file system kept in memory answers for the medium.
"""
import sys

import media
from media import MIB, check_sums, expect, say, vantor

SEED = 7
PIECE = "64M"
# fusefat writes at some 45 MB/s here, and far slower on a busy machine: its media are half.
KEEP = 128 * MIB if len(sys.argv) > 2 and sys.argv[2] == "vfat" else 256 * MIB


def claim_of(mode):
    return KEEP if mode == "good" else 4 * KEEP


def probe(cli, kind, mode):
    with media.Rig() as rig:
        volume = rig.volume_on(rig.loop_on(rig.medium_of(claim_of(mode), KEEP, mode)), kind)
        if kind == "exfat":
            # Its server reads the device through the device's page cache: a probe that cannot
            # empty that cache (no CAP_SYS_ADMIN) must not give a verdict, good least of all.
            blind, _, blind_err = vantor(
                cli, "--probe", "--json", volume.root, state=rig.state_home(),
                under=("setpriv", "--bounding-set=-sys_admin", "--inh-caps=-sys_admin"))
            expect(blind == 1 and "not known" in blind_err and blind_err.count("\n") <= 2,
                   f"a probe that cannot empty the cache below exFAT exited {blind}")
        status, report, err = vantor(cli, "--probe", "--json", volume.root,
                                     state=rig.state_home(), want=(0, 1, 3))
        left = [p for p in volume.root.glob("vantor-probe*")
                if p.is_file() or any(p.iterdir())]
        expect(not left, f"the probe left {left}")
        unreserved = "cannot reserve space" in err
        if status == 1:
            # A file system that can neither reserve space nor lengthen a file unwritten
            # (fusefat) is refused in one line that points to the fill.
            expect(unreserved and "--fill" in err, f"the probe failed: {err}")
            say(f"probe on {kind}: refused, as it cannot reserve space there")
            return
        expect(report is not None, "the probe printed no JSON report")
        if mode == "good":
            expect(status == 0 and report["verdict"] == "good", "the probe faults a good medium")
            return
        # A lying medium never passes, whether or not the file system reserves space.
        expect(status == 3 and report["verdict"] == "faulty",
               f"the probe's verdict on a {mode} medium is {report['verdict']} (exit {status})")
        # It says where: what is lost lies within what the medium keeps, to within the step
        # between two samples (a file offset, a little below its place on the medium); a
        # fold wraps.
        if mode == "zeros":
            step = (report["total"] - report["sample_bytes"]) // max(1, report["samples"] - 1)
            expect(report.get("lost_beyond") is not None
                   and report["lost_beyond"] <= KEEP + step,
                   f"zeros: the probe says data is lost beyond {report.get('lost_beyond')}")
        else:
            # Or the medium refused what the server wrote back of it (exFAT's own records
            # fold onto its boot region): an I/O error, exit 3 all the same.
            stopped = "Input/output error" in (report.get("error") or {}).get("message", "")
            expect(report.get("wraps_onto") is not None or report["bytes"]["aliased"] > 0
                   or stopped, "fold: the probe found no wrap-around")


def fill_and_check(cli, kind, mode):
    with media.Rig() as rig:
        medium = rig.medium_of(claim_of(mode), KEEP, mode)
        volume = rig.volume_on(rig.loop_on(medium), kind)
        state = rig.state_home()
        # A medium that lies takes the writes without a word: the fill may well end in 0.
        _, filled, _ = vantor(cli, "--fill", f"--seed={SEED}", f"--piece={PIECE}", "--json",
                              volume.root, state=state, want=(0, 3))
        expect(filled is not None, "the fill printed no JSON report")
        if kind == "exfat":
            # Before any remount the device's page cache under the FUSE server still holds
            # what the fill wrote: the check must empty it, or a lying medium passes.
            _, early, _ = vantor(cli, "--check", "--json", volume.root, state=state,
                                 want=0 if mode == "good" else 3)
            expect(early is not None, "the check printed no JSON report")
            check_sums(early)
        try:
            volume.remount()
        except media.Failure as why:
            # FAT and exFAT keep their boot records only where mkfs wrote them, at the start:
            # the fill's own data folds onto them, and the volume is gone.
            if mode != "fold" or kind == "ext4":
                raise
            say(f"{kind} on fold: the volume does not mount again ({why}): the medium wrote"
                " the fill over the file system's boot records, and nothing is left to check")
            return
        status, report, _ = vantor(cli, "--check", "--json", volume.root, state=state,
                                   want=0 if mode == "good" else 3)
        expect(report is not None, "the check printed no JSON report")
        check_sums(report)
        expect(report["total"] == filled["total"],
               f"the check counts {report['total']} bytes, the fill wrote {filled['total']}")
        expect(report["seed"] == str(SEED), f"the check names seed {report['seed']}")
        b = report["bytes"]
        if mode == "good":
            expect(b["good"] == report["total"], f"good medium: not every byte good: {b}")
            expect(report["usable_prefix"] == report["total"],
                   f"good medium: usable prefix {report['usable_prefix']}")
            expect(report["first_bad_offset"] is None and report["bad_ranges_count"] == 0,
                   "good medium: bad ranges reported")
            expect(report["verdict"] == "good", f"good medium: verdict {report['verdict']}")
            # The fill took the free space, so a good medium's check covers nearly all of it.
            expect(report["total"] >= KEEP // 2, f"the fill wrote only {report['total']}")
            return
        expect(report["verdict"] == "faulty", f"{mode}: verdict {report['verdict']}")
        expect(report["bad_ranges_count"] >= 1 and report["first_bad_offset"] is not None,
               f"{mode}: no bad range reported")
        expect(report["usable_prefix"] <= KEEP,
               f"{mode}: usable prefix {report['usable_prefix']} is beyond the {KEEP} kept")
        expect(report["usable_prefix"] == report["first_bad_offset"],
               "the usable prefix ends elsewhere than the first bad offset")
        expect(b["good"] < report["total"], f"{mode}: every byte counted good")
        if mode == "fold":
            expect(b["aliased"] + b["missing"] > 0,
                   f"fold: neither aliased nor missing bytes: {b}")
        # A medium that keeps 256 MiB can hold no more than that of good bytes.
        expect(b["good"] <= KEEP, f"{mode}: {b['good']} good bytes, more than it keeps")


def test():
    if len(sys.argv) != 4 or sys.argv[3] not in ("good", "zeros", "fold"):
        raise media.Failure("usage: fake_media_test.py VANTOR-CLI KIND good|zeros|fold")
    cli, kind, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    media.need_machine([kind])
    if not media.cli_knows_fill(cli):
        raise media.Skip(f"{cli} has no --fill")
    say(f"== {kind} on a medium that claims {claim_of(mode) // MIB} MiB and keeps"
        f" {KEEP // MIB} MiB ({mode}) ==")
    fill_and_check(cli, kind, mode)
    probe(cli, kind, mode)


if __name__ == "__main__":
    sys.exit(media.main(test))
