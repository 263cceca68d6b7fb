#!/usr/bin/python3
# A FUSE file system of one read-only file, "zeros", of LENGTH zero bytes, mounted with the
# subtype given, so that the mount table names it "fuse.SUBTYPE". Ends when unmounted or
# killed; usage: zeros_fs.py DIR LENGTH SUBTYPE
import errno
import stat
import sys

from fusepy import FUSE, FuseOSError, Operations

LENGTH = int(sys.argv[2])


class Zeros(Operations):
    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path == "/zeros":
            return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=LENGTH,
                        st_blocks=(LENGTH + 511) // 512)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "zeros"]

    def read(self, path, size, offset, fh):
        return bytes(max(0, min(size, LENGTH - offset)))


FUSE(Zeros(), sys.argv[1], foreground=True, nothreads=True, ro=True, subtype=sys.argv[3])
