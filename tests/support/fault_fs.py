#!/usr/bin/python3
# A file system whose files take bytes only up to a chosen offset, as a disk does that fills
# up or meets a bad sector part-way through a write: a write that reaches the offset stores
# what comes before it and reports that shorter count, and a write from the offset on fails
# with the chosen error. Files live in memory, opened with direct I/O so that what is read
# back is what the server stored. Ends when unmounted or killed.
# usage: fault_fs.py DIR OFFSET ERRNO-NAME (EIO, ENOSPC, ...)
import errno
import stat
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class Faulty(Operations):
    def __init__(self, stop_at, error):
        self.stop_at = stop_at
        self.error = error
        self.files = {}
        self.now = time.time()

    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, st_ctime=self.now,
                        st_mtime=self.now, st_atime=self.now)
        if path not in self.files:
            raise FuseOSError(errno.ENOENT)
        return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=len(self.files[path]),
                    st_blocks=(len(self.files[path]) + 511) // 512, st_ctime=self.now,
                    st_mtime=self.now, st_atime=self.now)

    def readdir(self, path, fh):
        return [".", ".."] + [name[1:] for name in self.files]

    def create(self, path, mode, fi=None):
        self.files[path] = bytearray()
        return 0

    def open(self, path, flags):
        if path not in self.files:
            raise FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        return bytes(self.files[path][offset:offset + size])

    def write(self, path, data, offset, fh):
        count = len(data)
        if offset + count > self.stop_at:
            count = max(0, self.stop_at - offset)
            if count == 0:
                raise FuseOSError(self.error)
        content = self.files[path]
        if len(content) < offset:
            content.extend(bytes(offset - len(content)))
        content[offset:offset + count] = data[:count]
        return count

    def truncate(self, path, length, fh=None):
        content = self.files[path]
        del content[length:]
        content.extend(bytes(length - len(content)))

    def unlink(self, path):
        del self.files[path]

    def statfs(self, path):
        # Room enough that no run is refused for it.
        return dict(f_bsize=4096, f_frsize=4096, f_blocks=1 << 30, f_bfree=1 << 30,
                    f_bavail=1 << 30, f_files=1 << 20, f_ffree=1 << 20, f_namemax=255)


FUSE(Faulty(int(sys.argv[2]), getattr(errno, sys.argv[3])), sys.argv[1], foreground=True,
     nothreads=True, direct_io=True)
