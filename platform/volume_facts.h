// What the file system says of a file beside its length: the space it takes and where it lives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The bytes the file system has allocated to the file (st_blocks × 512), which a sparse or
// compressed file keeps below its length; nothing when the file cannot be looked at.
std::optional<uint64_t> AllocatedBytes(const std::string& strPath);

// The type of the file system the path lives on, by the name users know it by: "ext4" (for
// ext2 and ext3 too, which share its magic), "btrfs", "xfs", "tmpfs", "vfat", "exfat", "ntfs",
// "nfs", "fuse", "overlay", "zfs", "f2fs"; "unknown" for any other or when it cannot be asked.
std::string FileSystemTypeName(const std::string& strPath);
