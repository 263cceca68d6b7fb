#include "platform/space_facts.h"

#include <fcntl.h>
#include <linux/fiemap.h>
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
#include <vector>

#include "platform/mount_table.h"
#include "platform/target_lookup.h"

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
    // resv_strict keeps them back from root and everyone else alike.
    if (mount && std::find(mount->options.begin(), mount->options.end(), "resv_strict") !=
                     mount->options.end()) {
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

// A descriptor closed at the end of its scope.
class CDescriptor {
public:
    explicit CDescriptor(int nFd) : m_nFd(nFd) {}
    ~CDescriptor() {
        if (m_nFd >= 0) {
            ::close(m_nFd);
        }
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int Fd() const { return m_nFd; }

private:
    int m_nFd;
};

std::optional<long> InodeFlags(int nFd) {
    long nFlags = 0;
    if (nFd < 0 || ::ioctl(nFd, FS_IOC_GETFLAGS, &nFlags) != 0) {
        return std::nullopt;
    }
    return nFlags;
}

bool MarkedCompressed(int nFd) {
    struct statx status {};
    return ::statx(nFd, "", AT_EMPTY_PATH, 0, &status) == 0 &&
           (status.stx_attributes_mask & STATX_ATTR_COMPRESSED) != 0 &&
           (status.stx_attributes & STATX_ATTR_COMPRESSED) != 0;
}

// The bytes of the file's extents that it shares with another file (reflinks, snapshots): an
// overwrite gives them new blocks and frees none. Nothing where the map cannot be read.
uint64_t SharedBytes(int nFd) {
    constexpr std::size_t EXTENTS = 128;
    // uint64_t elements keep the map aligned.
    std::vector<uint64_t> storage(
        (sizeof(fiemap) + EXTENTS * sizeof(fiemap_extent)) / sizeof(uint64_t) + 1);
    auto* pMap = reinterpret_cast<fiemap*>(storage.data());
    uint64_t qwShared = 0;
    uint64_t qwStart = 0;
    for (;;) {
        std::fill(storage.begin(), storage.end(), 0);
        pMap->fm_start = qwStart;
        pMap->fm_length = FIEMAP_MAX_OFFSET - qwStart;
        pMap->fm_extent_count = EXTENTS;
        if (nFd < 0 || ::ioctl(nFd, FS_IOC_FIEMAP, pMap) != 0 || pMap->fm_mapped_extents == 0) {
            return qwShared;
        }
        for (uint32_t i = 0; i < pMap->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = pMap->fm_extents[i];
            if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0) {
                qwShared += extent.fe_length;
            }
            if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0) {
                return qwShared;
            }
            qwStart = extent.fe_logical + extent.fe_length;
        }
    }
}

std::optional<std::string> OptionValue(const std::vector<std::string>& options,
                                       const std::string& strName) {
    for (const std::string& strOption : options) {
        if (strOption.rfind(strName + "=", 0) == 0) {
            return strOption.substr(strName.size() + 1);
        }
    }
    return std::nullopt;
}

// An overlay's file that is still only in its lower layer, found by its absence from the
// upper one. Where the upper layer cannot be looked at (a container's overlay names a folder
// of its host), the file is not taken for a lower one.
bool InLowerLayer(const MountEntry& mount, const std::string& strRealPath) {
    const std::optional<std::string> upper = OptionValue(mount.options, "upperdir");
    struct stat status {};
    if (!upper || !Holds(mount.strMountPoint, strRealPath) ||
        ::stat(upper->c_str(), &status) != 0) {
        return false;
    }
    const std::string strInside =
        mount.strMountPoint == "/" ? strRealPath : strRealPath.substr(mount.strMountPoint.size());
    return ::lstat((*upper + strInside).c_str(), &status) != 0 && errno == ENOENT;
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

std::optional<MountEntry> MountHoldingHere(const std::string& strRealPath) {
    return MountHolding(ReadAll("/proc/self/mountinfo"), strRealPath);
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
    return SpaceFactsOf(CTargetLookup(strPath));
}

SpaceFacts SpaceFactsOf(const CTargetLookup& target) {
    SpaceFacts facts;
    // What the name leads to, while there is something; else the folder a new file goes in.
    const int nAsked = target.TargetFd() >= 0 ? target.TargetFd() : target.FolderFd();
    struct statfs info {};
    // Where even this fails, the open says why.
    if (nAsked < 0 || ::fstatfs(nAsked, &info) != 0) {
        return facts;
    }
    const auto dwType = static_cast<uint32_t>(info.f_type);
    const std::string strReal = PathOfDescriptor(nAsked);
    const std::optional<MountEntry> mount = MountHoldingHere(strReal);
    const std::string strMountType = mount ? mount->strType : std::string();

    facts.qwLargestFileLength =
        LargestFileLengthOn(dwType, strMountType, static_cast<uint64_t>(info.f_bsize));

    struct statvfs space {};
    // A file system that counts no blocks (the kernel's own, ramfs, many FUSE ones) tells
    // nothing of its room; one mounted read-only takes nothing, and the open says so in its own
    // words rather than a disk-full text.
    if (::fstatvfs(nAsked, &space) == 0 && space.f_blocks != 0 && (space.f_flag & ST_RDONLY) == 0) {
        const uint64_t qwBlocks =
            MayUseKeptBackBlocks(dwType, mount) ? space.f_bfree : space.f_bavail;
        facts.qwFreeBytes = SaturatingProduct(qwBlocks, space.f_frsize);
    }

    // The inode flags are the file's own where there is one (an older file of ext4 may map its
    // blocks as ext3 did), else its folder's, which a new file takes. Nothing but a regular
    // file or a folder passes the refusal.
    const CDescriptor readable(target.Refusal() ? -1 : ReopenForReading(nAsked));
    const std::optional<long> flags = InodeFlags(readable.Fd());
    if (target.IsRegularFile()) {
        const uint64_t qwAllocated =
            SaturatingProduct(static_cast<uint64_t>(target.TargetStatus().st_blocks), 512);
        if (dwType == OVERLAYFS_SUPER_MAGIC && mount && InLowerLayer(*mount, strReal)) {
            // Its blocks stay in the lower layer; the copy is what the overwrite goes over.
            facts.qwCopiedBytes = qwAllocated;
            facts.qwHeldBytes = qwAllocated;
        } else {
            facts.qwHeldBytes = qwAllocated - std::min(qwAllocated, SharedBytes(readable.Fd()));
        }
    }

    facts.bCompresses = dwType == ZFS_MAGIC || (mount && OptionsCompress(mount->options)) ||
                        (flags && (*flags & FS_COMPR_FL) != 0) || MarkedCompressed(nAsked);
    switch (dwType) {
        case TMPFS_MAGIC:
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
            facts.bReservesSpace = true;
            break;
        case EXT4_SUPER_MAGIC:
            // Only a file of extents can reserve, and a new one gets them as its folder has.
            facts.bReservesSpace = strMountType == "ext4" && flags && (*flags & FS_EXTENT_FL) != 0;
            break;
        default:
            break;
    }
    return facts;
}
