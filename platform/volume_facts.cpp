#include "platform/volume_facts.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <utility>

namespace {

// The magics of <linux/magic.h>, as statfs reports them.
constexpr std::pair<uint32_t, const char*> FILE_SYSTEM_NAMES[] = {
    {0xEF53, "ext4"},     {0x9123683E, "btrfs"}, {0x58465342, "xfs"},     {0x01021994, "tmpfs"},
    {0x4D44, "vfat"},     {0x2011BAB0, "exfat"}, {0x5346544E, "ntfs"},    {0x7366746E, "ntfs"},
    {0x6969, "nfs"},      {0x65735546, "fuse"},  {0x794C7630, "overlay"}, {0x2FC12FC1, "zfs"},
    {0xF2F52010, "f2fs"},
};

}  // namespace

std::optional<uint64_t> AllocatedBytes(const std::string& strPath) {
    struct stat status {};
    if (::stat(strPath.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(status.st_blocks) * 512;
}

std::string FileSystemTypeName(const std::string& strPath) {
    struct statfs info {};
    if (::statfs(strPath.c_str(), &info) == 0) {
        for (const auto& [dwMagic, szName] : FILE_SYSTEM_NAMES) {
            if (static_cast<uint32_t>(info.f_type) == dwMagic) {
                return szName;
            }
        }
    }
    return "unknown";
}
