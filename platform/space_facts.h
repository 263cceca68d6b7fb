// The space facts of a path's file system, from statfs, statvfs, statx, the inode flags, the
// extent map and the mount table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "platform/target_lookup.h"

// One line of /proc/self/mountinfo, as far as the facts need it.
struct MountEntry {
    std::string strMountPoint;
    std::string strType;               // as mounted: "ext2", "btrfs", "fuse.sshfs"...
    std::vector<std::string> options;  // the mount's and then the file system's
};

// The mount that holds strRealPath (absolute, without links) in the table strMountInfo: the
// one with the longest mount point above it, the later where two share one. Empty when no line
// can be read.
std::optional<MountEntry> MountHolding(const std::string& strMountInfo,
                                       const std::string& strRealPath);

// The same in this process's own table, read afresh: empty where it cannot be read.
std::optional<MountEntry> MountHoldingHere(const std::string& strRealPath);

// The largest length a file can have on a file system of statfs type dwType mounted as
// strMountType (empty when unknown) with blocks of qwBlockSize bytes. Where a type's limit
// depends on what cannot be seen from here, the larger one is given.
uint64_t LargestFileLengthOn(uint32_t dwType, const std::string& strMountType,
                             uint64_t qwBlockSize);

// Whether the mount's options have the file system compress what is written.
bool OptionsCompress(const std::vector<std::string>& options);

// The facts for the file a look-up found or, while there is none, for a new file in its folder,
// read from the look-up's descriptors. Nothing is opened but for reading, and only a regular
// file or a folder (the look-up refuses everything else before it is opened).
SpaceFacts SpaceFactsOf(const CTargetLookup& target);

// The same after a look-up of its own.
SpaceFacts SpaceFactsOf(const std::string& strPath);
