"""vantor-cli's rows in the benchmark: its verify on a cached file against cmp and sha256sum,
and a run with --progress against the same run without it.

Each row's contenders run in turn, round after round, so that a slow spell of the machine falls
on all of them alike; the tables give medians and spreads. compare calls bench_folder once per
folder and adds the targets it returns to its own.
"""

import os
import statistics
import subprocess
import time
from pathlib import Path
from typing import Callable, Dict, List, Sequence

GIB = 1 << 30
SEED = "1"
PROGRESS_PAIRS = 41  # a 2% bound needs many pairs where single runs spread by 10% and more


class CliBenchError(Exception):
    """A contender failed or left something other than what was asked."""


def timed(argv: Sequence[str], want_rc: int = 0) -> float:
    """Wall seconds of one run, its output thrown away."""
    start = time.perf_counter()
    proc = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if proc.returncode != want_rc:
        raise CliBenchError(f"{' '.join(argv)} exited with {proc.returncode}:"
                            f" {proc.stderr.decode(errors='replace').strip()}")
    return seconds


def rounds_of(contenders: Dict[str, Callable[[], float]], rounds: int) -> Dict[str, List[float]]:
    """Each contender's seconds over the rounds, in turn, one further first each round; one
    warm-up run each before."""
    names = list(contenders)
    for name in names:
        contenders[name]()
    samples: Dict[str, List[float]] = {name: [] for name in names}
    for r in range(rounds):
        shift = r % len(names)
        for name in names[shift:] + names[:shift]:
            samples[name].append(contenders[name]())
    return samples


def print_table(title: str, nbytes: int, samples: Dict[str, List[float]]) -> None:
    rounds = len(next(iter(samples.values())))
    print(f"\n  {title}: {nbytes:,} bytes, median of {rounds} round(s)")
    print(f"    {'contender':<44} {'seconds':>9} {'min-max':>15} {'MB/s':>9}")
    for name, values in samples.items():
        seconds = statistics.median(values)
        spread = f"{min(values):.3f}-{max(values):.3f}"
        print(f"    {name:<44} {seconds:9.4f} {spread:>15} {nbytes / seconds / 1e6:9.1f}")


def verify_rows(label: str, folder: Path, cli: Path, rounds: int, target: Callable) -> List:
    """Verify of zeros and of a seeded stream against cmp and sha256sum, all on files the page
    cache holds: tmpfs keeps them there whatever verify drops."""
    zeros, stream = folder / "zeros.bin", folder / "stream.bin"
    size = str(GIB)
    timed([str(cli), "--no-progress", size, str(zeros)])
    timed([str(cli), "--no-progress", f"--seed={SEED}", size, str(stream)])
    try:
        samples = rounds_of({
            "vantor-cli --verify (zeros)":
                lambda: timed([str(cli), "--verify", "--no-progress", size, str(zeros)]),
            f"vantor-cli --verify --seed={SEED} (stream)":
                lambda: timed([str(cli), "--verify", "--no-progress", f"--seed={SEED}", size,
                               str(stream)]),
            "cmp -n SIZE FILE /dev/zero":
                lambda: timed(["cmp", "-n", size, str(zeros), "/dev/zero"]),
            "sha256sum FILE": lambda: timed(["sha256sum", str(stream)]),
        }, rounds)
    finally:
        zeros.unlink(missing_ok=True)
        stream.unlink(missing_ok=True)
    print_table("vantor-cli --verify on a cached file", GIB, samples)
    median = {name: statistics.median(values) for name, values in samples.items()}
    cmp_time, sha_time = median["cmp -n SIZE FILE /dev/zero"], median["sha256sum FILE"]
    targets = []
    for name in ("vantor-cli --verify (zeros)", f"vantor-cli --verify --seed={SEED} (stream)"):
        r = cmp_time / median[name]
        targets.append(target(label, f"{name} >= cmp FILE /dev/zero at 1 GiB"
                              " (cmp time / verify time >= 1.0)", f"{r:.2f}", r >= 1.0))
        r = sha_time / median[name]
        targets.append(target(label, f"{name} faster than sha256sum FILE at 1 GiB"
                              " (sha256sum time / verify time > 1.0)", f"{r:.2f}", r > 1.0))
    return targets


def progress_rows(label: str, folder: Path, cli: Path, rounds: int, target: Callable) -> List:
    """A zero run with the progress line drawn against the same run without it, in pairs."""
    path = folder / "out.bin"

    def create(*options: str) -> Callable[[], float]:
        def run() -> float:
            path.unlink(missing_ok=True)
            os.sync()  # the last run's writeback must not land on this one's clock
            seconds = timed([str(cli), *options, str(GIB), str(path)])
            if path.stat().st_size != GIB:
                raise CliBenchError(f"vantor-cli {' '.join(options)} left the wrong length")
            path.unlink()
            return seconds
        return run

    pairs = max(rounds, PROGRESS_PAIRS)
    samples = rounds_of({
        "vantor-cli --no-progress": create("--no-progress"),
        "vantor-cli --progress (stderr not a terminal)": create("--progress"),
    }, pairs)
    print_table("vantor-cli create with and without --progress", GIB, samples)
    without, with_line = samples.values()
    r = statistics.median(w / n for w, n in zip(with_line, without))
    return [target(label, f"create with --progress within 1.02 x without at 1 GiB (median over"
                   f" {pairs} pairs of with / without <= 1.02)", f"{r:.3f}", r <= 1.02)]


def bench_folder(label: str, folder: Path, cli: Path, rounds: int, free_bytes: int,
                 target: Callable) -> List:
    """The rows for one folder, or targets marked as not run where they cannot be."""
    if not os.access(cli, os.X_OK):
        return [target(label, "vantor-cli rows", "not run", None, f"no executable {cli}")]
    targets: List = []
    try:
        if label == "tmpfs":
            if free_bytes >= 4 * GIB:
                targets += verify_rows(label, folder, cli, rounds, target)
            else:
                targets.append(target(label, "vantor-cli --verify rows", "not run", None))
        if free_bytes >= 2 * GIB:
            targets += progress_rows(label, folder, cli, rounds, target)
        else:
            targets.append(target(label, "vantor-cli --progress row", "not run", None))
    except CliBenchError as error:
        targets.append(target(label, "vantor-cli rows", f"failed: {error}", False))
    return targets
