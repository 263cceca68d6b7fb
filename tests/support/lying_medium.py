#!/usr/bin/python3
"""A medium that lies, served as one file through FUSE, for a loop device to sit on.

    lying_medium.py MOUNTPOINT CLAIM KEEP MODE

The file MOUNTPOINT/medium says it holds CLAIM bytes; the server keeps KEEP of them, in
anonymous memory that costs nothing until written. MODE says what happens past KEEP:
  good   KEEP is CLAIM: everything is kept
  zeros  writes past KEEP are dropped, and reads there give zeros
  fold   every offset lands on offset mod KEEP, as a card that wraps around

More lies can be armed while it runs, by writing a line to MOUNTPOINT/control:
  eio START END     reads that touch [START, END) fail with EIO
  flip OFFSET BIT   reads give that byte with one bit flipped (the copy kept stays right)
  drop START END    writes to [START, END) are acknowledged and forgotten
  clear             no more of these
Reading MOUNTPOINT/control tells what is armed and how many reads and writes were served.

Every file is served with direct_io, so no page cache stands between the loop device and
these lies. Ends on SIGTERM or when unmounted.
"""
import errno
import mmap
import stat
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

MEDIUM = "/medium"
CONTROL = "/control"


class LyingMedium(Operations):
    def __init__(self, claim, keep, mode):
        if mode == "good":
            keep = claim
        self.claim, self.keep, self.mode = claim, keep, mode
        self.store = mmap.mmap(-1, keep)
        self.mutex = threading.Lock()
        self.eio = []  # (start, end)
        self.flips = []  # (offset, bit)
        self.drops = []  # (start, end)
        self.reads = self.writes = 0
        self.now = time.time()

    # The pieces of the store that [offset, offset + size) lands on, in order.
    def pieces(self, offset, size):
        end = min(offset + size, self.claim)
        while offset < end:
            if self.mode == "fold":
                at = offset % self.keep
                n = min(end - offset, self.keep - at)
                yield offset, at, n
            elif offset < self.keep:
                n = min(end, self.keep) - offset
                yield offset, offset, n
            else:
                yield offset, None, end - offset
                return
            offset += n

    def getattr(self, path, fh=None):
        base = dict(st_nlink=1, st_uid=0, st_gid=0, st_atime=self.now, st_mtime=self.now,
                    st_ctime=self.now)
        if path == "/":
            return dict(base, st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path == MEDIUM:
            return dict(base, st_mode=stat.S_IFREG | 0o644, st_size=self.claim,
                        st_blksize=4096)
        if path == CONTROL:
            return dict(base, st_mode=stat.S_IFREG | 0o644, st_size=0)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", MEDIUM[1:], CONTROL[1:]]

    def open(self, path, flags):
        if path not in (MEDIUM, CONTROL):
            raise FuseOSError(errno.ENOENT)
        return 0

    def truncate(self, path, length, fh=None):
        return 0  # a medium's size is what it claims

    def fsync(self, path, datasync, fh):
        return 0

    def flush(self, path, fh):
        return 0

    def status(self):
        return (f"claim {self.claim} keep {self.keep} mode {self.mode}\n"
                f"eio {self.eio}\nflip {self.flips}\ndrop {self.drops}\n"
                f"reads {self.reads} writes {self.writes}\n").encode()

    def read(self, path, size, offset, fh):
        if path == CONTROL:
            return self.status()[offset:offset + size]
        with self.mutex:
            self.reads += 1
            for start, end in self.eio:
                if offset < end and start < offset + size:
                    raise FuseOSError(errno.EIO)
            out = bytearray()
            for _, at, n in self.pieces(offset, size):
                out += self.store[at:at + n] if at is not None else bytes(n)
            for flip, bit in self.flips:
                if offset <= flip < offset + len(out):
                    out[flip - offset] ^= 1 << bit
            return bytes(out)

    def write(self, path, data, offset, fh):
        if path == CONTROL:
            self.command(data.decode(errors="replace"))
            return len(data)
        with self.mutex:
            self.writes += 1
            view = memoryview(data)
            for logical, at, n in self.pieces(offset, len(data)):
                if at is None:
                    break
                lo, hi = logical, logical + n
                # Only the bytes outside every dropped range reach the store.
                keep_from = lo
                for start, end in sorted(self.drops):
                    if start < hi and lo < end:
                        if keep_from < start:
                            self.put(at + keep_from - logical, view, keep_from - offset,
                                     start - keep_from)
                        keep_from = max(keep_from, end)
                if keep_from < hi:
                    self.put(at + keep_from - logical, view, keep_from - offset, hi - keep_from)
            return len(data)

    def put(self, at, view, src, n):
        self.store[at:at + n] = view[src:src + n]

    def command(self, text):
        for line in text.splitlines():
            words = line.split()
            if not words:
                continue
            with self.mutex:
                if words[0] == "eio" and len(words) == 3:
                    self.eio.append((int(words[1], 0), int(words[2], 0)))
                elif words[0] == "flip" and len(words) == 3:
                    self.flips.append((int(words[1], 0), int(words[2], 0) % 8))
                elif words[0] == "drop" and len(words) == 3:
                    self.drops.append((int(words[1], 0), int(words[2], 0)))
                elif words[0] == "clear":
                    self.eio, self.flips, self.drops = [], [], []
                else:
                    raise FuseOSError(errno.EINVAL)
            print("armed:", line, file=sys.stderr, flush=True)


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in ("good", "zeros", "fold"):
        print("usage: lying_medium.py MOUNTPOINT CLAIM KEEP good|zeros|fold", file=sys.stderr)
        return 2
    claim, keep = int(sys.argv[2], 0), int(sys.argv[3], 0)
    if not 0 < keep <= claim:
        print("lying_medium.py: KEEP must be above 0 and at most CLAIM", file=sys.stderr)
        return 2
    medium = LyingMedium(claim, keep, sys.argv[4])
    medium.use_ns = False
    FUSE(medium, sys.argv[1], foreground=True, nothreads=True, direct_io=True,
         fsname="lying_medium", max_read=1 << 20, max_write=1 << 20)
    return 0


if __name__ == "__main__":
    sys.exit(main())
