#include "platform/volume_facts.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

// Not in the kernel's header: its driver lives outside the kernel.
constexpr uint32_t ZFS_MAGIC = 0x2fc12fc1;
// The ntfs3 driver's, which the header does not list either.
constexpr uint32_t NTFS_MAGIC = 0x5346544e;

}  // namespace

std::optional<uint64_t> AllocatedBytes(const std::string& strPath) {
    struct stat status {};
    if (::stat(strPath.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // st_blocks counts 512-byte units whatever the file system's block size.
    return static_cast<uint64_t>(status.st_blocks) * 512;
}

std::string FileSystemTypeName(const std::string& strPath) {
    struct statfs info {};
    if (::statfs(strPath.c_str(), &info) != 0) {
        return "unknown";
    }
    switch (static_cast<uint32_t>(info.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2 and ext3 share it
            return "ext4";
        case BTRFS_SUPER_MAGIC:
            return "btrfs";
        case XFS_SUPER_MAGIC:
            return "xfs";
        case TMPFS_MAGIC:
            return "tmpfs";
        case MSDOS_SUPER_MAGIC:
            return "vfat";
        case EXFAT_SUPER_MAGIC:
            return "exfat";
        case NTFS_MAGIC:
            return "ntfs";
        case NFS_SUPER_MAGIC:
            return "nfs";
        case FUSE_SUPER_MAGIC:
            return "fuse";
        case OVERLAYFS_SUPER_MAGIC:
            return "overlay";
        case ZFS_MAGIC:
            return "zfs";
        case F2FS_SUPER_MAGIC:
            return "f2fs";
        default:
            return "unknown";
    }
}
