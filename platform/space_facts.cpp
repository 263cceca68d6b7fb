#include "platform/space_facts.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>

#include "platform/mount_table.h"
#include "platform/parent_folder.h"

namespace {

constexpr uint64_t SIGNED_LARGEST = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
constexpr uint32_t ZFS_MAGIC = 0x2fc12fc1;
// A FAT directory entry holds a length of 32 bits.
constexpr uint64_t FAT_LARGEST = 4294967295ULL;
constexpr uint64_t FUSEFAT_LARGEST = 1ULL << 31;

// "/a" holds "/a" and "/a/b", not "/ab".
bool Holds(const std::string& strMountPoint, const std::string& strPath) {
    if (strMountPoint == "/") {
        return !strPath.empty() && strPath[0] == '/';
    }
    return strPath.compare(0, strMountPoint.size(), strMountPoint) == 0 &&
           (strPath.size() == strMountPoint.size() || strPath[strMountPoint.size()] == '/');
}

std::string ReadAll(const char* szPath) {
    std::ifstream in(szPath);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string RealPath(const std::string& strPath) {
    const std::unique_ptr<char, decltype(&std::free)> pReal(::realpath(strPath.c_str(), nullptr),
                                                            &std::free);
    return pReal ? std::string(pReal.get()) : std::string();
}

std::optional<uint64_t> OptionNumber(const std::vector<std::string>& options,
                                     const std::string& strName) {
    for (const std::string& strOption : options) {
        if (strOption.rfind(strName + "=", 0) == 0) {
            char* pEnd = nullptr;
            const char* szValue = strOption.c_str() + strName.size() + 1;
            const unsigned long long nValue = std::strtoull(szValue, &pEnd, 10);
            if (pEnd != szValue && *pEnd == '\0') {
                return nValue;
            }
        }
    }
    return std::nullopt;
}

// CAP_SYS_RESOURCE, which root may lack (in a container, say); where the kernel does not say,
// whether this is root.
bool MayExceedLimits() {
    constexpr int CAP_SYS_RESOURCE_BIT = 24;
    std::ifstream in("/proc/self/status");
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine.rfind("CapEff:", 0) == 0) {
            return (std::strtoull(strLine.c_str() + 7, nullptr, 16) >> CAP_SYS_RESOURCE_BIT & 1) !=
                   0;
        }
    }
    return ::geteuid() == 0;
}

// ext2, ext3 and ext4 keep blocks back for a chosen user and group (root's by default) and for
// whoever may exceed limits; no other
// file system gives its free blocks as more than this process may use.
bool MayUseKeptBackBlocks(uint32_t dwType, const std::optional<MountEntry>& mount) {
    if (dwType != EXT4_SUPER_MAGIC) {
        return false;
    }
    // Where the options cannot be read, the larger room.
    if (MayExceedLimits() || !mount) {
        return true;
    }
    if (OptionNumber(mount->options, "resuid").value_or(0) == ::geteuid()) {
        return true;
    }
    // The default group, root's, grants nothing by itself.
    const uint64_t qwGroup = OptionNumber(mount->options, "resgid").value_or(0);
    if (qwGroup == 0) {
        return false;
    }
    if (qwGroup == ::getegid()) {
        return true;
    }
    const int nGroups = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(nGroups, 0)));
    const int nRead = nGroups > 0 ? ::getgroups(nGroups, groups.data()) : 0;
    return std::any_of(groups.begin(), groups.begin() + std::max(nRead, 0),
                       [&](gid_t group) { return group == qwGroup; });
}

uint64_t SaturatingProduct(uint64_t qwA, uint64_t qwB) {
    if (qwA != 0 && qwB > std::numeric_limits<uint64_t>::max() / qwA) {
        return std::numeric_limits<uint64_t>::max();
    }
    return qwA * qwB;
}

// The inode flags of a folder; nothing where it is not one or gives none. Only a folder is
// opened, so that nothing acts on being opened.
std::optional<long> FolderFlags(const std::string& strFolder) {
    const int nFd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFd < 0) {
        return std::nullopt;
    }
    long nFlags = 0;
    const bool bRead = ::ioctl(nFd, FS_IOC_GETFLAGS, &nFlags) == 0;
    ::close(nFd);
    return bRead ? std::optional<long>(nFlags) : std::nullopt;
}

bool MarkedCompressed(const std::string& strPath) {
    struct statx status {};
    return ::statx(AT_FDCWD, strPath.c_str(), 0, 0, &status) == 0 &&
           (status.stx_attributes_mask & STATX_ATTR_COMPRESSED) != 0 &&
           (status.stx_attributes & STATX_ATTR_COMPRESSED) != 0;
}

}  // namespace

std::optional<MountEntry> MountHolding(const std::string& strMountInfo,
                                       const std::string& strRealPath) {
    std::optional<MountEntry> holder;
    for (MountLine& mount : ParseMountTable(strMountInfo)) {
        if (!Holds(mount.strMountPoint, strRealPath) ||
            (holder && mount.strMountPoint.size() < holder->strMountPoint.size())) {
            continue;
        }
        MountEntry entry{std::move(mount.strMountPoint), std::move(mount.strType),
                         std::move(mount.mountOptions)};
        entry.options.insert(entry.options.end(), mount.superOptions.begin(),
                             mount.superOptions.end());
        holder = std::move(entry);
    }
    return holder;
}

// pathconf(_PC_FILESIZEBITS) would say no more: the C library answers it from this same
// statfs type, and with 32 bits for every type it does not list, tmpfs among them, whose files
// grow far beyond 2 GiB. The process's own file-size limit is no file system's: the writes meet
// it and keep what fits below it.
uint64_t LargestFileLengthOn(uint32_t dwType, const std::string& strMountType,
                             uint64_t qwBlockSize) {
    switch (dwType) {
        case MSDOS_SUPER_MAGIC:
            return FAT_LARGEST;
        case FUSE_SUPER_MAGIC:
            // Only the mount type tells what a FUSE server keeps, and only fusefat's is surely
            // FAT: exFAT servers mount as "fuseblk", as NTFS ones do, and their files grow far
            // past 4 GiB; a server given a name of its own shows as plain "fuse". fusefat
            // refuses every write from 2 GiB on, room or not, though FAT holds nearly twice that.
            return strMountType == "fuse.fusefat" ? FUSEFAT_LARGEST : SIGNED_LARGEST;
        case EXT4_SUPER_MAGIC: {
            if (qwBlockSize < 1024 || qwBlockSize > 65536 ||
                (qwBlockSize & (qwBlockSize - 1)) != 0) {
                return SIGNED_LARGEST;
            }
            // A block map reaches 12 blocks directly and then one, two and three levels of
            // blocks of 4-byte block numbers.
            const uint64_t qwPerBlock = qwBlockSize / 4;
            const uint64_t qwMapped =
                (12 + qwPerBlock + qwPerBlock * qwPerBlock + qwPerBlock * qwPerBlock * qwPerBlock) *
                qwBlockSize;
            // ext2 and ext3 have nothing else; ext4's extents number blocks in 32 bits, one kept
            // back. Whether an ext4 file gets extents is the volume's choice, so the larger.
            const uint64_t qwLimit =
                strMountType == "ext2" || strMountType == "ext3"
                    ? qwMapped
                    : std::max<uint64_t>(qwMapped, ((1ULL << 32) - 1) * qwBlockSize);
            return std::min(qwLimit, SIGNED_LARGEST);
        }
        default:
            return SIGNED_LARGEST;
    }
}

bool OptionsCompress(const std::vector<std::string>& options) {
    return std::any_of(options.begin(), options.end(), [](const std::string& strOption) {
        const std::string strName = strOption.substr(0, strOption.find('='));
        const std::string strValue =
            strName.size() < strOption.size() ? strOption.substr(strName.size() + 1) : "";
        return (strName == "compress" || strName == "compress-force") && strValue != "no";
    });
}

SpaceFacts SpaceFactsOf(const std::string& strPath) {
    SpaceFacts facts;
    // The system would read the name only up to its NUL, another file's; the open refuses it.
    if (strPath.find('\0') != std::string::npos) {
        return facts;
    }
    struct stat status {};
    const bool bExists = ::stat(strPath.c_str(), &status) == 0;
    // A link's target is the file that would be written.
    const std::string strReal = bExists ? RealPath(strPath) : std::string();
    const std::string strFolder = ParentFolder(strReal.empty() ? strPath : strReal);
    const std::string strAsked = bExists ? strPath : strFolder;
    struct statfs info {};
    // Where even this fails, the open says why.
    if (::statfs(strAsked.c_str(), &info) != 0) {
        return facts;
    }
    const auto dwType = static_cast<uint32_t>(info.f_type);
    const std::optional<MountEntry> mount =
        MountHolding(ReadAll("/proc/self/mountinfo"), RealPath(strAsked));
    const std::string strMountType = mount ? mount->strType : std::string();

    facts.qwLargestFileLength =
        LargestFileLengthOn(dwType, strMountType, static_cast<uint64_t>(info.f_bsize));

    struct statvfs space {};
    // A file system that counts no blocks (the kernel's own, ramfs, many FUSE ones) tells
    // nothing of its room.
    if (::statvfs(strAsked.c_str(), &space) == 0 && space.f_blocks != 0) {
        const uint64_t qwBlocks =
            MayUseKeptBackBlocks(dwType, mount) ? space.f_bfree : space.f_bavail;
        facts.qwFreeBytes = SaturatingProduct(qwBlocks, space.f_frsize);
    }
    if (bExists && S_ISREG(status.st_mode)) {
        facts.qwHeldBytes = SaturatingProduct(static_cast<uint64_t>(status.st_blocks), 512);
    }

    const std::optional<long> folderFlags = FolderFlags(strFolder);
    facts.bCompresses = dwType == ZFS_MAGIC || (mount && OptionsCompress(mount->options)) ||
                        (folderFlags && (*folderFlags & FS_COMPR_FL) != 0) ||
                        (bExists && MarkedCompressed(strPath));
    switch (dwType) {
        case TMPFS_MAGIC:
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
            facts.bReservesSpace = true;
            break;
        case EXT4_SUPER_MAGIC:
            // Only a file of extents can reserve, and a new one gets them as its folder has.
            facts.bReservesSpace =
                strMountType == "ext4" && folderFlags && (*folderFlags & FS_EXTENT_FL) != 0;
            break;
        default:
            break;
    }
    return facts;
}
