#!/usr/bin/python3
# A file system that stops answering, as a dead network mount does: one thread serves it, and
# a listing of its folder "hold" keeps that thread for ever. Every call after that waits in the
# kernel, where a fatal signal still ends it. Each listing taken is told on stderr. Ends when
# killed; usage: hang_fs.py DIR
import stat
import sys
import threading

from fusepy import FUSE, Operations


class Hang(Operations):
    def getattr(self, path, fh=None):
        if path in ("/", "/hold"):
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        threading.Event().wait()

    def readdir(self, path, fh):
        print("readdir", path, file=sys.stderr, flush=True)
        threading.Event().wait()


FUSE(Hang(), sys.argv[1], foreground=True, nothreads=True)
