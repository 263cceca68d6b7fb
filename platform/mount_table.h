// The kernel's table of this process's mounts (/proc/self/mountinfo), read line by line.
#pragma once

#include <string>
#include <vector>

// One mount, its paths unescaped.
struct MountLine {
    std::string strRoot;  // the part of its file system the mount shows
    std::string strMountPoint;
    std::string strType;  // as mounted: "ext2", "cgroup2", "fuse.sshfs"...
    std::vector<std::string> mountOptions;
    std::vector<std::string> superOptions;  // the file system's own
};

// The mounts of strMountInfo in its order; lines that cannot be read are passed over.
std::vector<MountLine> ParseMountTable(const std::string& strMountInfo);

// The parts of strText between separators, an empty one included.
std::vector<std::string> SplitText(const std::string& strText, char cSeparator);
