// What a file's volume says about it, for reports and for the run's checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The bytes the file takes up on its volume (its blocks, not its length); empty when it cannot
// be looked at.
std::optional<uint64_t> AllocatedBytes(const std::string& strPath);

// The short name of the file system that holds strPath: "ext4" (ext2 and ext3 too), "btrfs",
// "xfs", "tmpfs", "vfat", "exfat", "ntfs", "nfs", "fuse", "overlay", "zfs", "f2fs", or
// "unknown".
std::string FileSystemTypeName(const std::string& strPath);
