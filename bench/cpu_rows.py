"""The random run's processor time, and its elapsed time where processors are rationed.

Each row pairs vantor-bench --random as shipped with the same run held to one writing thread
(VANTOR_BENCH_THREADS=1), in rounds that alternate which goes first:

  * free: the shipped run's processor time (user + system, from wait4) within 1.15 x the
    one-thread run's;
  * one processor: both held to one processor by their affinity mask (as taskset -c does), the
    shipped run's elapsed time within 1.05 x the one-thread run's;
  * half a processor: both in a control group with a 50 % CPU quota (cgroup v2 cpu.max or v1
    cpu.cfs_quota_us), the same bound. Making the group needs a writable cgroup file system
    (root, or a delegated group); where there is none, the row says why it did not run.

"No slower" allows 5 %: single runs here spread by more than that, so each row is the median of
at least PAIR_ROUNDS pairs' ratios, each run right after the other.
"""

import os
import statistics
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, List, Optional, Tuple

GB = 1_024_000_000
QUOTA_US, PERIOD_US = 50_000, 100_000
PAIR_ROUNDS = 15

# A row as compare's targets take it: text, measured, held (None: not run), why not run.
Row = Tuple[str, str, Optional[bool], str]


@dataclass
class Runs:
    elapsed: List[float] = field(default_factory=list)
    cpu: List[float] = field(default_factory=list)


class QuotaGroup:
    """A child control group with half a processor's quota, removed on exit."""

    def __init__(self) -> None:
        self.path: Optional[Path] = None
        self.why = ""

    def __enter__(self) -> "QuotaGroup":
        name = f"vantor-bench-quota-{os.getpid()}"
        v2 = Path("/sys/fs/cgroup")
        v1 = Path("/sys/fs/cgroup/cpu")
        try:
            if (v2 / "cgroup.controllers").exists():
                if "cpu" not in (v2 / "cgroup.subtree_control").read_text().split():
                    (v2 / "cgroup.subtree_control").write_text("+cpu")
                self.path = v2 / name
                self.path.mkdir()
                (self.path / "cpu.max").write_text(f"{QUOTA_US} {PERIOD_US}")
            elif (v1 / "cpu.cfs_quota_us").exists():
                self.path = v1 / name
                self.path.mkdir()
                (self.path / "cpu.cfs_period_us").write_text(str(PERIOD_US))
                (self.path / "cpu.cfs_quota_us").write_text(str(QUOTA_US))
            else:
                self.why = "no cgroup file system with the cpu controller"
        except OSError as error:
            self.why = f"cannot make a quota group: {error.strerror}"
            self.__exit__()
        return self

    def __exit__(self, *_: object) -> None:
        if self.path and self.path.exists():
            try:
                self.path.rmdir()
            except OSError:
                pass
        if self.why:
            self.path = None

    def enter(self) -> None:
        """Moves the calling process in; for a child between fork and exec."""
        assert self.path
        (self.path / "cgroup.procs").write_text(str(os.getpid()))


def run(bench: Path, folder: Path, nbytes: int, one_thread: bool,
        setup: Optional[Callable[[], None]]) -> Tuple[float, float]:
    """Elapsed and processor seconds of one vantor-bench --random run."""
    path = folder / "cpu-row.bin"
    if path.exists():
        path.unlink()
    env = dict(os.environ)
    env.pop("VANTOR_BENCH_THREADS", None)
    if one_thread:
        env["VANTOR_BENCH_THREADS"] = "1"
    os.sync()
    start = time.perf_counter()
    proc = subprocess.Popen([str(bench), "--random", str(nbytes), "Bytes", str(path)],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=env, preexec_fn=setup)
    _, status, rusage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    stderr = proc.stderr.read().decode(errors="replace") if proc.stderr else ""
    if proc.stderr:
        proc.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    size = path.stat().st_size if path.exists() else -1
    if path.exists():
        path.unlink()
    if code != 0 or size != nbytes:
        raise RuntimeError(f"vantor-bench --random {nbytes} Bytes exited with {code}, left"
                           f" {size} bytes: {stderr.strip()}")
    return elapsed, rusage.ru_utime + rusage.ru_stime


def pairs(bench: Path, folder: Path, nbytes: int, rounds: int,
          setup: Optional[Callable[[], None]]) -> Tuple[Runs, Runs]:
    shipped, alone = Runs(), Runs()
    run(bench, folder, nbytes, False, setup)  # a warm-up
    for r in range(rounds):
        order = [(shipped, False), (alone, True)]
        for runs, one_thread in order if r % 2 == 0 else order[::-1]:
            elapsed, cpu = run(bench, folder, nbytes, one_thread, setup)
            runs.elapsed.append(elapsed)
            runs.cpu.append(cpu)
    return shipped, alone


def pair_ratio(shipped: List[float], alone: List[float]) -> float:
    return statistics.median(s / a for s, a in zip(shipped, alone))


def spread(values: List[float]) -> str:
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"


def print_pairs(title: str, shipped: Runs, alone: Runs) -> None:
    print(f"\n  random run, {title}: median (min-max) of {len(shipped.elapsed)} pairs;"
          f" per pair, elapsed {pair_ratio(shipped.elapsed, alone.elapsed):.3f},"
          f" processor {pair_ratio(shipped.cpu, alone.cpu):.3f}")
    print(f"    {'contender':<34} {'elapsed s':>22} {'processor s':>22}")
    for name, runs in (("vantor-bench --random", shipped),
                       ("  the same on one thread", alone)):
        print(f"    {name:<34} {spread(runs.elapsed):>22} {spread(runs.cpu):>22}")


def measure(folder: Path, bench: Path, sizes: List[int], rounds: int,
            fits: Callable[[Path, int, str], bool], processor: str) -> List[Row]:
    rows: List[Row] = []
    first_cpu = min(os.sched_getaffinity(0))
    rounds = max(rounds, PAIR_ROUNDS)
    for gb in sizes:
        nbytes = gb * GB
        texts = [
            f"random run's processor time <= 1.15 x one thread's at {gb} Gb ({processor})",
            f"random run on one processor (affinity) no slower than one thread at {gb} Gb"
            " (elapsed <= 1.05 x)",
            f"random run under a 50 % CPU quota no slower than one thread at {gb} Gb"
            " (elapsed <= 1.05 x)",
        ]
        if not fits(folder, nbytes, f"processor rows, {gb} Gb"):
            rows += [(text, "not run", None, "no room") for text in texts]
            continue
        try:
            shipped, alone = pairs(bench, folder, nbytes, rounds, None)
            print_pairs(f"{gb} Gb, free", shipped, alone)
            r = pair_ratio(shipped.cpu, alone.cpu)
            rows.append((texts[0], f"{r:.2f}", r <= 1.15, ""))

            shipped, alone = pairs(bench, folder, nbytes, rounds,
                                   lambda: os.sched_setaffinity(0, {first_cpu}))
            print_pairs(f"{gb} Gb, on processor {first_cpu} alone", shipped, alone)
            r = pair_ratio(shipped.elapsed, alone.elapsed)
            rows.append((texts[1], f"{r:.2f}", r <= 1.05, ""))

            with QuotaGroup() as group:
                if group.path is None:
                    print(f"\n  random run under a 50 % quota: not run: {group.why}")
                    rows.append((texts[2], "not run", None, group.why))
                else:
                    shipped, alone = pairs(bench, folder, nbytes, rounds, group.enter)
                    print_pairs(f"{gb} Gb, in {group.path} ({QUOTA_US}/{PERIOD_US} us)",
                                shipped, alone)
                    r = pair_ratio(shipped.elapsed, alone.elapsed)
                    rows.append((texts[2], f"{r:.2f}", r <= 1.05, ""))
        except (RuntimeError, OSError, subprocess.SubprocessError) as error:
            raise RuntimeError(f"processor rows: {error}") from None
    return rows
