"""The creation run as a user starts it: the real vantor window on a private Xvfb (xcb), the
form typed in with xdotool, each run started with Alt+C and timed until the file has its full
length. bench/compare pairs each such run with a vantor-bench run of the same size.

The clock starts just before Alt+C is sent and stops at the first look, once a millisecond,
that sees the full length. Alt+C goes through the X server's XTEST extension on a connection
this session opened once (libX11 and libXtst, which xdotool brings), so that the clock holds
no program's start: a fresh xdotool took 6-8 ms here from its spawn to the run's first step,
up to 1 % of a 3 Gb run on tmpfs. Where those libraries cannot be loaded, xdotool sends it, and
the method adds those milliseconds again; up to one polling interval is added either way.
"""

import ctypes
import ctypes.util
import fcntl
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path
from typing import List, Optional

# Generous, for a loaded machine: X and Qt starting, and a run's first touch of memory.
PATIENCE_S = 30.0
GB = 1_024_000_000  # the program's Gb: 1000 * 1000 * 1024 bytes
UNIT_DOWNS_TO_GB = 3  # Bytes, Kb, Mb, Gb
POLL_S = 0.001  # the file's length is looked at once a millisecond


class WindowRunError(Exception):
    """The window could not be started, driven or timed."""


def missing_tools() -> List[str]:
    return [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]


class _KeyInjector:
    """Alt+C through XTEST on one X connection, opened before any run is timed."""

    def __init__(self, display: str):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise OSError(f"cannot open display {display}")
        self.keys = [self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name))
                     for name in (b"Alt_L", b"c")]
        if 0 in self.keys:
            self.close()
            raise OSError("no key codes for Alt_L and c")

    def alt_c(self) -> None:
        alt, c = self.keys
        for code, down in ((alt, 1), (c, 1), (c, 0), (alt, 0)):
            self.xtst.XTestFakeKeyEvent(self.display, code, down, 0)
        self.x11.XFlush(self.display)

    def close(self) -> None:
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None


class WindowSession:
    """Xvfb, then vantor in `folder` with its form set to `gb` Gb of zeros at `path`."""

    def __init__(self, vantor: Path, folder: Path, path: Path, gb: int):
        self.vantor, self.folder, self.path, self.gb = vantor, folder, path, gb
        self.processes: List[subprocess.Popen] = []
        self.runtime = Path(tempfile.mkdtemp(prefix="vantor-xdg-"))
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        self.window = ""
        self.keys: Optional[_KeyInjector] = None

    def __enter__(self) -> "WindowSession":
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *_) -> None:
        if self.keys:
            self.keys.close()
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def _start(self) -> None:
        read_end, write_end = os.pipe()
        self.processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
             "-screen", "0", "1024x768x24"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            raise WindowRunError("Xvfb gave no display number")
        self.env.update(DISPLAY=f":{number}", QT_QPA_PLATFORM="xcb",
                        XDG_RUNTIME_DIR=str(self.runtime))
        os.chmod(self.runtime, 0o700)
        self.processes.append(subprocess.Popen(
            [str(self.vantor)], cwd=self.folder, env=self.env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.window = self._find_dialog()
        # The dialog opens with the file name selected; Tab selects the size box's text.
        self._xdotool("windowfocus", "--sync", self.window, "type", str(self.path))
        self._xdotool("windowfocus", "--sync", self.window, "key", "Tab", "Tab")
        self._xdotool("windowfocus", "--sync", self.window, "type", str(self.gb))
        self._xdotool("windowfocus", "--sync", self.window,
                      "key", "Tab", *["Down"] * UNIT_DOWNS_TO_GB)
        try:
            self.keys = _KeyInjector(self.env["DISPLAY"])
        except (OSError, AttributeError):
            self.keys = None  # xdotool sends Alt+C, its start on the clock

    def _xdotool(self, *args: str) -> str:
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=PATIENCE_S)
        return done.stdout if done.returncode == 0 else ""

    def _find_dialog(self) -> str:
        # Qt keeps hidden helper windows named after the program; the dialog is "Vantor".
        deadline = time.monotonic() + PATIENCE_S
        while time.monotonic() < deadline:
            if self.processes[-1].poll() is not None:
                raise WindowRunError(f"{self.vantor} exited with {self.processes[-1].returncode}")
            for wid in self._xdotool("search", "--onlyvisible", "--name", "^Vantor$").split():
                if self._xdotool("getwindowname", wid).strip() == "Vantor":
                    return wid
            time.sleep(0.1)
        raise WindowRunError("the Vantor window did not show")

    def run(self) -> float:
        """One run from Alt+C to the full length, in seconds; returns once the run has ended."""
        nbytes = self.gb * GB
        if self.path.exists():
            self.path.unlink()
        # Writeback of an earlier run's data should not land on this one's clock, as in
        # bench/compare's runs of vantor-bench.
        os.sync()
        self._xdotool("windowfocus", "--sync", self.window)
        start = time.perf_counter()
        if self.keys:
            self.keys.alt_c()
        else:
            # Alt and C go down together: by default xdotool waits 6 ms between them.
            subprocess.run(["xdotool", "key", "--delay", "0", "alt+c"], env=self.env, check=True)
        deadline = time.monotonic() + PATIENCE_S + nbytes / 1e8
        while True:
            try:
                if self.path.stat().st_size >= nbytes:
                    break
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                raise WindowRunError(f"{self.path} did not reach {nbytes:,} bytes")
            # Not a busy loop: on tmpfs each stat takes the lock the writer needs for every
            # block, and polling flat out slows the run it measures by a third.
            time.sleep(POLL_S)
        seconds = time.perf_counter() - start
        self._wait_for_close(deadline)
        size = self.path.stat().st_size
        if size != nbytes:
            raise WindowRunError(f"the window's run left {size:,} bytes, not {nbytes:,}")
        self.path.unlink()
        return seconds

    def _wait_for_close(self, deadline: float) -> None:
        # The run holds an exclusive lock on its file until it closes it.
        with open(self.path, "rb") as file:
            while True:
                try:
                    fcntl.flock(file, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    return
                except BlockingIOError:
                    if time.monotonic() > deadline:
                        raise WindowRunError("the window's run did not end") from None
                    time.sleep(0.005)


def default_vantor(bench: Path) -> Optional[Path]:
    """The program beside the bench drivers' folder in a build tree."""
    program = bench.parent.parent / "ui" / "vantor"
    return program if os.access(program, os.X_OK) else None
