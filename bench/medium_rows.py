"""vantor-cli's whole-medium rows: --fill and --check on an ext4 volume of its own on the work
disk, held to the medium's own direct rates and set against f3write and f3read.

The medium is an image file in the disk folder, on a loop device with direct I/O (so the
host's page cache holds none of it), with ext4 on it. In each round, in turn:

  * fio --direct=1 --rw=write --bs=1M, then --rw=read, of as many bytes as the fill writes:
    the medium's own direct write and read rates, in the same run;
  * vantor-cli --fill, then vantor-cli --check, of the whole volume;
  * f3write, then f3read, of the whole volume.

Each contender's rate is its bytes over its wall time (start-up and final sync included, for
all alike), its processor time (user + system) from wait4. The targets: the fill at least
0.95 x the direct write rate, the check at least 0.95 x the direct read rate (medians over the
rounds), each at most one core of processor time at 2 GB/s, and fill + check faster than
f3write + f3read. The rows name the processor. Needs root (losetup, mount), fio and f3.
"""

import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Callable, Dict, List, Optional, Sequence, Tuple

GIB = 1 << 30
MEDIUM_BYTES = 4 * GIB
CORE_RATE = 2e9  # bytes a second that one core of processor time may cost
SEED = "3"


class MediumBenchError(Exception):
    """A step failed; the rows cannot be measured."""


def quiet(argv: Sequence[str]) -> str:
    proc = subprocess.run([str(a) for a in argv], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)
    if proc.returncode != 0:
        raise MediumBenchError(f"{' '.join(map(str, argv))} exited with {proc.returncode}:"
                               f" {proc.stderr.strip()}")
    return proc.stdout


def timed(argv: Sequence[str], want: Tuple[int, ...] = (0,)) -> Tuple[float, float, str]:
    """Wall seconds, processor seconds (user + system) and stdout of one run."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen([str(a) for a in argv], stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read().decode(errors="replace"), err.read().decode(errors="replace")
    if code not in want:
        raise MediumBenchError(f"{' '.join(map(str, argv))} exited with {code}:"
                               f" {stderr.strip()}")
    return seconds, usage.ru_utime + usage.ru_stime, stdout


class Volume:
    """An ext4 volume on a loop device on an image in FOLDER; gone again on exit."""

    def __init__(self, folder: Path, nbytes: int):
        self.image = folder / "medium.img"
        self.root = folder / "medium"
        self.device: Optional[str] = None
        self.mounted = False
        self.root.mkdir()
        with open(self.image, "wb") as image:
            image.truncate(nbytes)
        # Written once through, so no contender pays for the host's first allocation.
        quiet(["dd", "if=/dev/zero", f"of={self.image}", "bs=1M", f"count={nbytes >> 20}",
               "oflag=direct", "conv=notrunc", "status=none"])
        self.device = quiet(["losetup", "--direct-io=on", "--find", "--show",
                             self.image]).strip()
        quiet(["mkfs.ext4", "-q", "-F", "-E", "nodiscard,lazy_itable_init=0", self.device])
        quiet(["mount", self.device, self.root])
        self.mounted = True

    def empty(self) -> None:
        for entry in self.root.iterdir():
            if entry.name == "lost+found":
                continue
            if entry.is_dir():
                shutil.rmtree(entry)
            else:
                entry.unlink()
        os.sync()

    def free(self) -> int:
        st = os.statvfs(self.root)
        return st.f_bavail * st.f_frsize

    def close(self) -> None:
        if self.mounted:
            # A moment after a run ends the volume may still be busy: retry, then let go.
            for _ in range(50):
                if subprocess.run(["umount", self.root], capture_output=True).returncode == 0:
                    break
                time.sleep(0.1)
            else:
                subprocess.run(["umount", "-l", self.root], check=False)
        if self.device:
            subprocess.run(["losetup", "-d", self.device], check=False)
        self.image.unlink(missing_ok=True)


def fio(volume: Volume, mode: str, nbytes: int) -> Tuple[float, float, str]:
    return timed(["fio", "--name=medium", f"--filename={volume.root / 'fio.bin'}",
                  "--direct=1", f"--rw={mode}", "--bs=1M", f"--size={nbytes}",
                  "--ioengine=psync", "--end_fsync=1", "--output-format=json"])


class Round:
    """One round's figures: name -> (bytes, wall seconds, processor seconds)."""

    def __init__(self) -> None:
        self.rows: Dict[str, Tuple[int, float, float]] = {}


def one_round(volume: Volume, cli: Path, state: Path, order: int) -> Round:
    figures = Round()
    env_cli = ["env", f"XDG_STATE_HOME={state}", str(cli)]

    def vantor_pair() -> None:
        volume.empty()
        seconds, cpu, out = timed([*env_cli, "--fill", f"--seed={SEED}", "--json", volume.root])
        filled = json.loads(out.strip().splitlines()[-1])["total"]
        figures.rows["vantor-cli --fill"] = (filled, seconds, cpu)
        seconds, cpu, out = timed([*env_cli, "--check", "--json", volume.root])
        report = json.loads(out.strip().splitlines()[-1])
        if report.get("verdict") != "good" or report.get("total") != filled:
            raise MediumBenchError(f"the check of a good medium reported {out.strip()}")
        figures.rows["vantor-cli --check"] = (filled, seconds, cpu)
        volume.empty()

    def f3_pair() -> None:
        volume.empty()
        free = volume.free()
        seconds, cpu, _ = timed(["f3write", volume.root])
        written = sum(p.stat().st_size for p in volume.root.glob("*.h2w"))
        figures.rows["f3write"] = (written or free, seconds, cpu)
        seconds, cpu, out = timed(["f3read", volume.root])
        if "Data LOST" in out and "0.00 Byte" not in out.split("Data LOST", 1)[1][:40]:
            raise MediumBenchError(f"f3read found losses on a good medium:\n{out}")
        figures.rows["f3read"] = (written or free, seconds, cpu)
        volume.empty()

    def direct_pair() -> None:
        volume.empty()
        nbytes = (volume.free() - 64 * (1 << 20)) >> 20 << 20
        seconds, cpu, _ = fio(volume, "write", nbytes)
        figures.rows["fio direct write"] = (nbytes, seconds, cpu)
        seconds, cpu, _ = fio(volume, "read", nbytes)
        figures.rows["fio direct read"] = (nbytes, seconds, cpu)
        volume.empty()

    steps = [direct_pair, vantor_pair, f3_pair]
    shift = order % len(steps)
    for step in steps[shift:] + steps[:shift]:
        step()
    return figures


def print_table(rounds: List[Round], processor: str) -> Dict[str, Tuple[float, float]]:
    """Median rate (bytes a second) and median processor seconds per byte, by contender."""
    names = list(rounds[0].rows)
    print(f"\n  whole medium: ext4 on a loop device with direct I/O, {MEDIUM_BYTES:,} bytes,"
          f" median of {len(rounds)} round(s), on {processor}")
    print(f"    {'contender':<22} {'bytes':>14} {'seconds':>9} {'min-max':>13} {'MB/s':>9}"
          f" {'CPU s':>7} {'cores at 2 GB/s':>16}")
    medians = {}
    for name in names:
        nbytes = statistics.median(r.rows[name][0] for r in rounds)
        seconds = [r.rows[name][1] for r in rounds]
        rates = [r.rows[name][0] / r.rows[name][1] for r in rounds]
        cpu_per_byte = statistics.median(r.rows[name][2] / r.rows[name][0] for r in rounds)
        rate = statistics.median(rates)
        medians[name] = (rate, cpu_per_byte)
        print(f"    {name:<22} {int(nbytes):>14,} {statistics.median(seconds):9.3f}"
              f" {min(seconds):6.2f}-{max(seconds):<6.2f} {rate / 1e6:9.1f}"
              f" {statistics.median(r.rows[name][2] for r in rounds):7.2f}"
              f" {cpu_per_byte * CORE_RATE:16.3f}")
    return medians


def rows(folder: Path, cli: Path, rounds: int, processor: str, target: Callable,
         label: str) -> List:
    medians: Dict[str, Tuple[float, float]] = {}
    measured: List[Round] = []
    volume = None
    state = folder / "state"
    state.mkdir(exist_ok=True)
    try:
        volume = Volume(folder, MEDIUM_BYTES)
        one_round(volume, cli, state, 0)  # a warm-up, as the other tables have
        measured = [one_round(volume, cli, state, r) for r in range(rounds)]
        medians = print_table(measured, processor)
    finally:
        if volume:
            volume.close()
        shutil.rmtree(state, ignore_errors=True)
    on = f" on {processor}"
    fill, check = medians["vantor-cli --fill"], medians["vantor-cli --check"]

    def rate(r: Round, name: str) -> float:
        return r.rows[name][0] / r.rows[name][1]

    # The disk's own rate drifts over a run by more than the bound: each round's tool is held
    # to the same round's fio, and the median of those ratios is the figure.
    out = []
    for name, fio_name, what in (("vantor-cli --fill", "fio direct write", "write"),
                                 ("vantor-cli --check", "fio direct read", "read")):
        ratios = [rate(r, name) / rate(r, fio_name) for r in measured]
        r = statistics.median(ratios)
        print(f"    {name} / {fio_name} per round: median {r:.3f},"
              f" {min(ratios):.3f}-{max(ratios):.3f}")
        out.append(target(label, f"{name[11:]} >= 0.95 x the medium's direct {what} rate"
                          f" (fio --direct=1 --rw={what} --bs=1M, median of per-round"
                          f" ratios){on}", f"{r:.3f}", r >= 0.95))
    for name, (_, cpu_per_byte) in (("--fill", fill), ("--check", check)):
        cores = cpu_per_byte * CORE_RATE
        out.append(target(label, f"{name} at most one core of CPU at 2 GB/s (CPU seconds x"
                          f" 2 GB/s / bytes <= 1){on}", f"{cores:.3f}", cores <= 1.0))
    # Seconds a byte, as the two tools fill a slightly different number of bytes.
    ratios = [(1 / rate(r, "f3write") + 1 / rate(r, "f3read")) /
              (1 / rate(r, "vantor-cli --fill") + 1 / rate(r, "vantor-cli --check"))
              for r in measured]
    r = statistics.median(ratios)
    print(f"    fill + check against f3write + f3read, seconds a byte per round: f3 / vantor-cli"
          f" median {r:.2f}, {min(ratios):.2f}-{max(ratios):.2f}")
    out.append(target(label, f"--fill + --check faster than f3write + f3read (f3 seconds /"
                      f" vantor-cli seconds a byte, median of per-round ratios > 1){on}",
                      f"{r:.2f}", r > 1.0))
    return out


def bench_folder(label: str, folder: Path, cli: Path, rounds: int, free_bytes: int,
                 processor: str, target: Callable) -> List:
    """The rows for the disk folder, or one row marked as not run, saying why."""
    text = "vantor-cli --fill/--check whole-medium rows"
    if label != "disk":
        return []
    why = None
    if not os.access(cli, os.X_OK):
        why = f"no executable {cli}"
    elif os.geteuid() != 0:
        why = "needs root, for a loop device and a mount"
    elif free_bytes < 3 * MEDIUM_BYTES:
        why = f"needs {3 * MEDIUM_BYTES / 1e9:.0f} GB free"
    else:
        absent = [f"{tool} (Debian package {pkg})" for tool, pkg in
                  (("fio", "fio"), ("f3write", "f3"), ("f3read", "f3"), ("losetup", "mount"),
                   ("mkfs.ext4", "e2fsprogs")) if shutil.which(tool) is None]
        if absent:
            why = "needs " + ", ".join(absent)
    if why:
        return [target(label, text, "not run", None, why)]
    try:
        return rows(folder, cli, rounds, processor, target, label)
    except (MediumBenchError, OSError, ValueError, KeyError) as error:
        return [target(label, text, f"failed: {error}", False)]
