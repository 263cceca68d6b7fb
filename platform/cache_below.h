// The cache below a FUSE file system. Its server reads its medium through a device node like
// any program, so what it wrote may be answered from that device's page cache: neither
// O_DIRECT nor POSIX_FADV_DONTNEED on the FUSE files reaches there, and a read-back meant to
// come from the medium comes from memory.
#pragma once

#include <string>

enum class CacheBelowState {
    None,     // a kernel file system: the file's own cache is all there is
    Emptied,  // a FUSE file system on a block device whose buffers were written and dropped
    Unknown,  // a FUSE file system whose medium is not known or whose buffers cannot be dropped
};

struct CacheBelow {
    CacheBelowState state = CacheBelowState::None;
    std::string strWhy;  // for Unknown: what stood in the way
};

// Writes out and drops the buffers of the block device under strFolder's FUSE file system
// (BLKFLSBUF, which takes CAP_SYS_ADMIN), so that the next reads through it reach the medium.
CacheBelow EmptyCacheBelow(const std::string& strFolder);
