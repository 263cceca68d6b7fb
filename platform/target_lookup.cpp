#include "platform/target_lookup.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>

#include "platform/retry_on_signal.h"

namespace {

// Our own category's codes; 0 would read as success.
constexpr int NOT_REGULAR_FILE = 1;
constexpr int FILE_IN_USE = 2;

class CFileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "vantor.file"; }
    std::string message(int nCode) const override {
        if (nCode == FILE_IN_USE) {
            return "The file is in use by another program.";
        }
        return "Not a regular file: only regular files can be created or overwritten.";
    }
};

// The kernel's pseudo file systems. Their files are controls and reports, not data: they may
// take a length or a write without keeping it, or act on what is written.
constexpr uint32_t KERNEL_FILE_SYSTEMS[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,
    SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,
    0x62656570,  // configfs, which the header does not name
    EFIVARFS_MAGIC,   BPF_FS_MAGIC,       PSTOREFS_MAGIC,      BINFMTFS_MAGIC,
    SELINUX_MAGIC,    SMACK_MAGIC,
    0x65735543,  // fusectl, which the header does not name
};

bool OnKernelFileSystem(int nFd) {
    struct statfs info {};
    return ::fstatfs(nFd, &info) == 0 && IsKernelFileSystemType(static_cast<uint32_t>(info.f_type));
}

void CloseIfOpen(int nFd) {
    if (nFd >= 0) {
        ::close(nFd);
    }
}

const std::error_category& FileCategory() {
    // Built on first use, so that it is there even for callers in other static initialisers.
    static const CFileCategory category;
    return category;
}

}  // namespace

CTargetLookup::CTargetLookup(const std::string& strPath) : m_strPath(strPath) {
    // The system would take the name only up to its NUL: a file the caller never named.
    if (strPath.find('\0') != std::string::npos) {
        m_nFolderErrno = EINVAL;
        return;
    }
    // A bare name is in the working directory; a path ending in a slash names its folder.
    const std::size_t nSlash = strPath.find_last_of('/');
    const std::string strFolder = FolderOfPath(strPath);
    m_strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    if (m_strName.empty()) {
        m_strName.push_back('.');
    }
    m_nFolderFd =
        RetryOnSignal([&] { return ::open(strFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (m_nFolderFd < 0) {
        m_nFolderErrno = errno;
        return;
    }
    // A link is followed: a link to a regular file serves, one to anything else is refused as
    // its target is.
    m_nTargetFd =
        RetryOnSignal([&] { return ::openat(m_nFolderFd, m_strName.c_str(), O_PATH | O_CLOEXEC); });
    if (m_nTargetFd >= 0 && ::fstat(m_nTargetFd, &m_targetStatus) != 0) {
        ::close(m_nTargetFd);
        m_nTargetFd = -1;
    }
}

CTargetLookup::~CTargetLookup() {
    CloseIfOpen(m_nTargetFd);
    CloseIfOpen(m_nFolderFd);
}

std::error_code CTargetLookup::Refusal() const {
    if (!m_refusal) {
        if (m_nTargetFd >= 0) {
            m_refusal = S_ISREG(m_targetStatus.st_mode) && !OnKernelFileSystem(m_nTargetFd)
                            ? std::error_code()
                            : NotRegularFileError();
        } else {
            // A name still to be made (or one the file system will not look up: bpf says
            // EPERM): not on a pseudo file system either.
            m_refusal = m_nFolderFd >= 0 && OnKernelFileSystem(m_nFolderFd) ? NotRegularFileError()
                                                                            : std::error_code();
        }
    }
    return *m_refusal;
}

int CTargetLookup::OpenName(int nFlags, mode_t mode) const {
    if (m_nFolderFd < 0) {
        errno = m_nFolderErrno;
        return -1;
    }
    return RetryOnSignal(
        [&] { return ::openat(m_nFolderFd, m_strName.c_str(), nFlags | O_CLOEXEC, mode); });
}

std::error_code RefusalOfOpenFile(int nFd) {
    struct stat status {};
    if (::fstat(nFd, &status) != 0) {
        return {errno, std::system_category()};
    }
    return S_ISREG(status.st_mode) && !OnKernelFileSystem(nFd) ? std::error_code()
                                                               : NotRegularFileError();
}

std::span<const uint32_t> KernelFileSystemTypes() {
    return KERNEL_FILE_SYSTEMS;
}

std::error_code NotRegularFileError() {
    return {NOT_REGULAR_FILE, FileCategory()};
}

std::error_code FileInUseError() {
    return {FILE_IN_USE, FileCategory()};
}

std::string PathOfDescriptor(int nFd) {
    const std::string strLink = "/proc/self/fd/" + std::to_string(nFd);
    std::string strPath(256, '\0');
    for (;;) {
        const ssize_t nLength = ::readlink(strLink.c_str(), strPath.data(), strPath.size());
        if (nLength < 0) {
            return {};
        }
        if (static_cast<std::size_t>(nLength) < strPath.size()) {
            strPath.resize(static_cast<std::size_t>(nLength));
            // Only a path the kernel can still give is one: not "/x (deleted)" nor "anon:...".
            return strPath.empty() || strPath[0] != '/' ? std::string() : strPath;
        }
        strPath.resize(strPath.size() * 2);
    }
}

int ReopenForReading(int nPathFd) {
    const std::string strLink = "/proc/self/fd/" + std::to_string(nPathFd);
    return RetryOnSignal(
        [&] { return ::open(strLink.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
}

bool IsKernelFileSystemType(uint32_t dwType) {
    return std::find(std::begin(KERNEL_FILE_SYSTEMS), std::end(KERNEL_FILE_SYSTEMS), dwType) !=
           std::end(KERNEL_FILE_SYSTEMS);
}

std::string FolderOfPath(const std::string& strPath) {
    const std::size_t nSlash = strPath.find_last_of('/');
    if (nSlash == std::string::npos) {
        return ".";
    }
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}
