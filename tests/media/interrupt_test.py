#!/usr/bin/python3
"""A fill or a check ended by SIGINT or SIGKILL at a random point, then resumed, gives the
same final report as one never interrupted. ext4 on a good medium of 256 MiB; for the check,
with one bit that reads flipped, so that the reports have a bad range to agree on.

    interrupt_test.py VANTOR-CLI fill|check INT|KILL

The random points are printed with the seed that made them, to run the same again
(VANTOR_MEDIA_SEED).
"""
import os
import random
import signal
import subprocess
import sys
import time

import media
from media import MIB, check_sums, expect, say, vantor

SIZE = 256 * MIB
SEED = 5
# What must agree; the rates and the cache may differ between runs.
COMPARED = ("total", "bytes", "usable_prefix", "first_bad_offset", "bad_ranges",
            "bad_ranges_count", "seed", "verdict")


def interrupted(cli, args, state, signum, after):
    """Starts vantor-cli ARGS and sends it SIGNUM AFTER seconds in; its exit status."""
    env = dict(os.environ, XDG_STATE_HOME=str(state))
    proc = subprocess.Popen([str(cli), *args], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    try:
        proc.wait(after)
        say(f"$ vantor-cli {' '.join(args)}  (ended by itself before {after:.2f} s)")
    except subprocess.TimeoutExpired:
        proc.send_signal(signum)
        say(f"$ vantor-cli {' '.join(args)}  (SIG{signal.Signals(signum).name[3:]} at"
            f" {after:.2f} s)")
    out, err = proc.communicate(timeout=60)
    if err.strip():
        say(err.decode(errors="replace").strip())
    say(f"(exit {proc.returncode})")
    return proc.returncode


def timed(cli, args, state):
    start = time.monotonic()
    result = vantor(cli, *args, state=state, want=(0, 3))
    return time.monotonic() - start, result


def test():
    if len(sys.argv) != 4 or sys.argv[2] not in ("fill", "check") or \
            sys.argv[3] not in ("INT", "KILL"):
        raise media.Failure("usage: interrupt_test.py VANTOR-CLI fill|check INT|KILL")
    cli, step = sys.argv[1], sys.argv[2]
    signum = getattr(signal, "SIG" + sys.argv[3])
    media.need_machine(["ext4"])
    if not media.cli_knows_fill(cli):
        raise media.Skip(f"{cli} has no --fill")
    seed = int(os.environ.get("VANTOR_MEDIA_SEED") or random.randrange(1 << 32))
    say(f"random points from VANTOR_MEDIA_SEED={seed}")
    chance = random.Random(seed)
    with media.Rig() as rig:
        medium = rig.medium_of(SIZE, SIZE, "good")
        volume = rig.volume_on(rig.loop_on(medium), "ext4")
        state = rig.state_home()
        fill = ["--fill", f"--seed={SEED}", "--piece=32M", "--json", volume.root]
        fill_seconds, _ = timed(cli, fill, state)
        if step == "check":
            # A bad range for the reports to agree on. Not for the fill's rounds: a fill made
            # again may put its files elsewhere on the medium.
            target = media.check_files(volume)[-1]
            medium.arm(f"flip {media.medium_offset(target, 4096 * 3 + 17)} 2")
        volume.remount()
        check_seconds, (_, first, _) = timed(cli, ["--check", "--json", volume.root], state)
        expect(first is not None, "the check printed no JSON report")
        check_sums(first)
        expect(first["verdict"] == ("faulty" if step == "check" else "good"),
               f"the first check's verdict is {first['verdict']}")

        for round_ in range(3):
            if step == "fill":
                # Made again over the old fill, and ended part-way, then resumed.
                status = interrupted(cli, ["--fill", "--force", f"--seed={SEED}",
                                           "--piece=32M", "--json", str(volume.root)], state,
                                     signum, chance.uniform(0.0, fill_seconds * 0.9))
                if status != 0:
                    resumed, _, err = vantor(cli, "--fill", "--resume", "--piece=32M", "--json",
                                             volume.root, state=state, want=(0, 1, 3))
                    if resumed == 1:
                        # Stopped while --force removed the old fill: no record is left, so
                        # there is no fill, and no medium accused of losing one; --force
                        # starts again.
                        expect("No fill to resume here" in err, f"the resume failed: {err}")
                        vantor(cli, "--fill", "--force", f"--seed={SEED}", "--piece=32M",
                               "--json", volume.root, state=state, want=0)
                volume.remount()
            else:
                status = interrupted(cli, ["--check", "--json", str(volume.root)], state, signum,
                                     chance.uniform(0.0, check_seconds * 0.9))
                if status in (0, 3):
                    continue  # it ended before the signal: nothing to resume
            _, (_, report, _) = timed(cli, ["--check", "--resume", "--json", volume.root]
                                      if step == "check" else
                                      ["--check", "--json", volume.root], state)
            expect(report is not None, "the resumed check printed no JSON report")
            check_sums(report)
            differ = [k for k in COMPARED if report.get(k) != first.get(k)]
            expect(not differ, f"after the interruption the report differs in {differ}:"
                   f" {[(k, first.get(k), report.get(k)) for k in differ]}")
            say(f"round {round_ + 1}: the report after the interruption is the same")


if __name__ == "__main__":
    sys.exit(media.main(test))
