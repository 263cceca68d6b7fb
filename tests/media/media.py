"""Fake media for the tests: a lying FUSE medium (tests/support/lying_medium.py), a loop device
on it, a file system on that, and its mount, all torn down in reverse order whatever happens.

A test builds them inside one Rig (a context manager). Its servers are bound to the test's
life (PR_SET_PDEATHSIG), and the test ends itself with SIGALRM before ctest's own timeout
would kill it where no clean-up could run.
"""
import contextlib
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIP = 77
MIB = 1 << 20
GIB = 1 << 30
HERE = Path(__file__).resolve().parent
SERVER = HERE.parent / "support" / "lying_medium.py"
FUSE_SUPER_MAGIC = 0x65735546

# What each file system needs here, the Debian package that brings it, and how it mounts.
FILE_SYSTEMS = {
    "ext4": (["mkfs.ext4"], "e2fsprogs"),
    "vfat": (["mkfs.vfat", "fusefat"], "dosfstools and fusefat"),
    "exfat": (["mkfs.exfat", "mount.exfat-fuse"], "exfatprogs and exfat-fuse"),
}


class Skip(Exception):
    """This machine lacks something the test needs; the message says what."""


class Failure(Exception):
    """What the test asserts did not hold."""


def say(*words):
    print(*words, flush=True)


def _die_with_parent():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def run(argv, check=True, quiet=False, **kwargs):
    proc = subprocess.run([str(a) for a in argv], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, **kwargs)
    if check and proc.returncode != 0:
        raise Failure(f"{' '.join(map(str, argv))} exited with {proc.returncode}:"
                      f" {proc.stderr.strip()}")
    if not quiet and proc.stderr.strip() and proc.returncode != 0:
        say(proc.stderr.strip())
    return proc


def need_machine(kinds=()):
    """Raises Skip where this machine cannot build a fake medium."""
    if os.geteuid() != 0:
        raise Skip("needs root, to attach loop devices and mount")
    if not os.path.exists("/dev/fuse"):
        raise Skip("needs /dev/fuse, to serve a fake medium through FUSE")
    if not os.path.exists("/dev/loop-control"):
        raise Skip("needs /dev/loop-control, to attach a loop device")
    for tool, package in (("losetup", "mount"), ("mount", "mount"), ("umount", "mount")):
        if shutil.which(tool) is None:
            raise Skip(f"needs {tool} (Debian package {package})")
    try:
        import fusepy
        del fusepy  # only to know that the server can start
    except ImportError:
        raise Skip("needs python3-fusepy, to serve a fake medium") from None
    for kind in kinds:
        tools, package = FILE_SYSTEMS[kind]
        absent = [t for t in tools if shutil.which(t) is None]
        if absent:
            raise Skip(f"needs {', '.join(absent)} (Debian package {package}) for {kind}")


def is_fuse(path):
    try:
        return _fs_type(path) == FUSE_SUPER_MAGIC
    except OSError:
        return False


def _fs_type(path):
    class StatFs(ctypes.Structure):
        _fields_ = [("f_type", ctypes.c_long), ("rest", ctypes.c_byte * 120)]
    libc = ctypes.CDLL(None, use_errno=True)
    buf = StatFs()
    if libc.statfs(str(path).encode(), ctypes.byref(buf)) != 0:
        raise OSError(ctypes.get_errno(), "statfs")
    return buf.f_type & 0xFFFFFFFF


def is_mount_point(path):
    target = os.path.realpath(path)
    with open("/proc/self/mountinfo") as table:
        return any(line.split()[4] == target for line in table)


def unmount(path, lazily=True):
    """Unmounts, detaching it lazily where something still holds it; without lazily, that is
    a failure, since the mount left would keep its cache."""
    why = ""
    for _ in range(50):
        if not is_mount_point(path):
            return
        proc = run(["umount", path], check=False, quiet=True)
        if proc.returncode == 0:
            return
        why = proc.stderr.strip()
        time.sleep(0.1)
    if not lazily:
        raise Failure(f"could not unmount {path}: {why}")
    run(["umount", "-l", path], check=False, quiet=True)


class Medium:
    """The FUSE server and its one file, MOUNT/medium, claiming CLAIM bytes and keeping KEEP."""

    def __init__(self, folder, claim, keep, mode):
        self.root = folder / "server"
        self.root.mkdir()
        self.file = self.root / "medium"
        self.claim, self.keep, self.mode = claim, keep, mode
        self.log = open(folder / "server.log", "w+")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", SERVER, self.root, str(claim), str(keep), mode],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            preexec_fn=_die_with_parent)
        deadline = time.monotonic() + 10
        while not (is_fuse(self.root) and self.file.exists()):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.log.seek(0)
                raise Skip(f"needs FUSE: the fake medium did not mount: {self.log.read()}")
            time.sleep(0.02)

    def arm(self, line):
        """Arms one more lie: eio START END, flip OFFSET BIT, drop START END, or clear."""
        (self.root / "control").write_text(line + "\n")

    def status(self):
        return (self.root / "control").read_text()

    def close(self):
        unmount(self.root)
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class Loop:
    """A loop device on the medium's file, with direct I/O so the loop keeps no cache."""

    def __init__(self, path):
        proc = run(["losetup", "--direct-io=on", "--find", "--show", path], check=False)
        if proc.returncode != 0:
            raise Skip(f"needs a free loop device: losetup said {proc.stderr.strip()}")
        self.device = proc.stdout.strip()

    def close(self):
        for _ in range(50):
            if run(["losetup", "-d", self.device], check=False, quiet=True).returncode == 0:
                return
            time.sleep(0.1)


class Volume:
    """A file system of one kind on a device, mounted at a folder; mounted again on demand."""

    def __init__(self, folder, device, kind):
        self.device, self.kind = device, kind
        self.root = folder / "volume"
        self.root.mkdir()
        self.server = None
        if kind == "ext4":
            # No journal: mkfs puts it in the middle of the volume, and on a medium that
            # folds, zeroing it wipes the superblock before the file system ever mounts.
            run(["mkfs.ext4", "-q", "-F", "-m", "0", "-O", "^has_journal,^metadata_csum",
                 "-E", "lazy_itable_init=0,nodiscard", device])
        elif kind == "vfat":
            run(["mkfs.vfat", device])
        elif kind == "exfat":
            run(["mkfs.exfat", device])
        self.mount()

    def mount(self):
        if self.kind == "ext4":
            # errors=continue: a fake medium may well break the file system's own records,
            # and the check should still get to say so.
            run(["mount", "-t", "ext4", "-o", "errors=continue", self.device, self.root])
            return
        argv = (["fusefat", "-f", "-o", "rw+", self.device, self.root] if self.kind == "vfat"
                else ["mount.exfat-fuse", "-d", self.device, self.root])
        self.server = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       preexec_fn=_die_with_parent)
        deadline = time.monotonic() + 10
        while not is_fuse(self.root):
            if self.server.poll() is not None or time.monotonic() > deadline:
                raise Failure(f"{argv[0]} did not mount {self.device}")
            time.sleep(0.02)

    def unmount(self, lazily=False):
        unmount(self.root, lazily)
        if self.server is not None:
            # A FUSE file system writes its last records as it leaves: wait for that.
            try:
                self.server.wait(60)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
            self.server = None

    def remount(self):
        self.unmount()
        self.mount()

    def close(self):
        self.unmount(lazily=True)


class Rig(contextlib.ExitStack):
    """One test's medium, loop device and volume; all torn down in reverse order on exit."""

    def __init__(self, seconds=240):
        super().__init__()
        self.folder = Path(tempfile.mkdtemp(prefix="vantor-media-"))
        self.callback(shutil.rmtree, self.folder, ignore_errors=True)
        # ctest kills a test that overruns with no chance to clean up: end first, cleanly.
        signal.signal(signal.SIGALRM, self._overrun)
        signal.signal(signal.SIGTERM, self._overrun)
        # A rig inside another keeps the outer one's deadline.
        outer = signal.alarm(0)
        signal.alarm(outer or seconds)
        if not outer:
            self.callback(signal.alarm, 0)
        self.medium = self.loop = self.volume = None

    @staticmethod
    def _overrun(signum, frame):
        raise Failure("the test ran out of time" if signum == signal.SIGALRM else
                      f"ended by signal {signum}")

    def medium_of(self, claim, keep, mode):
        self.medium = Medium(self.folder, claim, keep, mode)
        self.callback(self.medium.close)
        return self.medium

    def loop_on(self, medium):
        self.loop = Loop(medium.file)
        self.callback(self.loop.close)
        return self.loop

    def volume_on(self, loop, kind):
        self.volume = Volume(self.folder, loop.device, kind)
        self.callback(self.volume.close)
        return self.volume

    def state_home(self):
        """A state folder of the test's own, so records of other runs stay out of it."""
        home = self.folder / "state"
        home.mkdir(exist_ok=True)
        return home


def in_private_mount_namespace():
    """Re-runs this test in a mount namespace of its own. Elsewhere on the machine a process
    that makes a namespace copies every mount there at that moment; a copy of this test's
    volume would keep its superblock, and so its cache, alive across the unmount that is to
    drop it. Mounts made in a private namespace are seen by no one else, and go with it."""
    if os.environ.get("VANTOR_MEDIA_NAMESPACE") == str(os.getpid()) or os.geteuid() != 0:
        return  # inside it already; or not root, and the test skips for that
    if shutil.which("unshare") is None:
        raise Skip("needs unshare (Debian package util-linux), for a mount namespace")
    if run(["unshare", "--mount", "true"], check=False, quiet=True).returncode != 0:
        raise Skip("needs to make a mount namespace (unshare --mount was refused)")
    env = dict(os.environ)
    argv = ["unshare", "--mount", "--propagation", "private", "--",
            "sh", "-c", 'VANTOR_MEDIA_NAMESPACE=$$ exec "$0" "$@"',
            sys.executable, *sys.argv]
    proc = subprocess.run(argv, env=env)
    sys.exit(proc.returncode)


def main(test):
    """Runs test() in a mount namespace of its own, mapping Skip to ctest's skip status and
    Failure to 1."""
    try:
        in_private_mount_namespace()
        test()
    except Skip as why:
        say(f"skipped: {why}")
        return SKIP
    except Failure as what:
        say(f"FAILED: {what}")
        return 1
    say("passed")
    return 0


# vantor-cli on a volume.

def cli_knows_fill(cli):
    out = run([cli, "--help"], check=False, quiet=True)
    return "--fill" in out.stdout + out.stderr


def vantor(cli, *args, state=None, want=None, under=()):
    """Runs vantor-cli (under a wrapper such as setpriv, where given); returns (exit status,
    JSON report or None, stderr)."""
    env = dict(os.environ)
    if state is not None:
        env["XDG_STATE_HOME"] = str(state)
    argv = [*under, str(cli), *map(str, args)]
    proc = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          env=env)
    report = None
    for line in reversed(proc.stdout.strip().splitlines()):
        try:
            report = json.loads(line)
            break
        except ValueError:
            continue
    say(f"$ {' '.join(under) + ' ' if under else ''}vantor-cli {' '.join(map(str, args))}")
    if proc.stdout.strip():
        say(proc.stdout.strip())
    if proc.stderr.strip():
        say(proc.stderr.strip())
    say(f"(exit {proc.returncode})")
    if want is not None and proc.returncode not in (want if isinstance(want, tuple) else (want,)):
        raise Failure(f"vantor-cli {' '.join(map(str, args))} exited with {proc.returncode},"
                      f" not {want}")
    return proc.returncode, report, proc.stderr


def expect(condition, text):
    if not condition:
        raise Failure(text)


def medium_offset(path, file_offset):
    """Where on the medium (ext4 on a loop device at offset 0) a byte of a file lies, from
    the file's extents as filefrag gives them."""
    out = run(["filefrag", "-v", path]).stdout
    block = None
    for line in out.splitlines():
        if line.startswith("File size of"):
            block = int(line.rsplit(" of ", 1)[1].split()[0])
            continue
        fields = line.replace("..", " ").replace(":", " ").split()
        if block is None or len(fields) < 6 or not fields[0].isdigit():
            continue
        first, last, physical = int(fields[1]), int(fields[2]), int(fields[3])
        if first * block <= file_offset < (last + 1) * block:
            return physical * block + file_offset - first * block
    raise Failure(f"filefrag gives no extent of {path} at {file_offset}:\n{out}")


def check_files(volume):
    files = sorted(p for p in (volume.root / "vantor-fill").glob("*.fill")
                   if p.stat().st_size > 0)
    expect(files, "the fill left no check files")
    return files


def check_sums(report):
    """The classes of bytes sum exactly to the bytes filled."""
    bytes_ = report["bytes"]
    classes = ("good", "changed", "corrupted", "aliased", "unreadable", "missing")
    expect(set(classes) <= set(bytes_), f"report lacks byte classes: {bytes_}")
    expect(sum(bytes_[c] for c in classes) == report["total"],
           f"byte classes {bytes_} do not sum to total {report['total']}")


if __name__ == "__main__":
    sys.exit("media.py is a module for the tests in this folder")
