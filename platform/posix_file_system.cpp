#include "platform/posix_file_system.h"
#include "platform/parent_folder.h"
#include "platform/retry_on_signal.h"
#include "platform/space_facts.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>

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

const CFileCategory& FileCategory() {
    // Built on first use, so that it is there even for callers in other static initialisers.
    static const CFileCategory category;
    return category;
}

std::error_code ErrnoCode(int nErrno) {
    return {nErrno, std::system_category()};
}
std::error_code LastErrno() {
    return ErrnoCode(errno);
}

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

bool IsKernelFileSystem(const struct statfs& info) {
    return std::find(std::begin(KERNEL_FILE_SYSTEMS), std::end(KERNEL_FILE_SYSTEMS),
                     static_cast<uint32_t>(info.f_type)) != std::end(KERNEL_FILE_SYSTEMS);
}

// Why the path cannot be written, found without opening it (opening a device node can act on
// the device); nothing where the open is left to decide. Symbolic links are followed: a link
// to a regular file serves, a link to anything else is refused as its target is.
std::error_code RefusalBeforeOpen(const std::string& strPath) {
    struct stat status {};
    struct statfs info {};
    if (::stat(strPath.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode) ||
            (::statfs(strPath.c_str(), &info) == 0 && IsKernelFileSystem(info))) {
            return NotRegularFileError();
        }
        return {};
    }
    // A name still to be made (or one the file system will not look up: bpf says EPERM): not
    // on a pseudo file system either.
    if (::statfs(ParentFolder(strPath).c_str(), &info) == 0 && IsKernelFileSystem(info)) {
        return NotRegularFileError();
    }
    return {};
}

int FtruncateRetrying(int nFd, off_t length) {
    return RetryOnSignal([&] { return ::ftruncate(nFd, length); });
}

class CPosixFile final : public IFile {
public:
    CPosixFile() = default;
    ~CPosixFile() override { Close(); }
    CPosixFile(const CPosixFile&) = delete;
    CPosixFile& operator=(const CPosixFile&) = delete;

    // Takes the descriptor over, so that every refusal after the open closes it by
    // destruction.
    void Adopt(int nFd) { m_nFd = nFd; }

    std::error_code Write(const void* pData, std::size_t nBytes) override {
        if (m_nFd < 0) {
            return ErrnoCode(EBADF);
        }
        const auto* pNext = static_cast<const unsigned char*>(pData);
        while (nBytes > 0) {
            const ssize_t nWritten = RetryOnSignal([&] { return ::write(m_nFd, pNext, nBytes); });
            if (nWritten < 0) {
                return LastErrno();
            }
            // A file that takes nothing would otherwise spin here for ever.
            if (nWritten == 0) {
                return ErrnoCode(EIO);
            }
            m_qwWritten += static_cast<uint64_t>(nWritten);
            pNext += nWritten;
            nBytes -= static_cast<std::size_t>(nWritten);
        }
        return {};
    }

    std::error_code SetLength(uint64_t qwLength) override {
        if (m_nFd < 0) {
            return ErrnoCode(EBADF);
        }
        if (qwLength > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
            return ErrnoCode(EFBIG);
        }
        struct stat status {};
        if (::fstat(m_nFd, &status) != 0) {
            return LastErrno();
        }
        const off_t oldLength = status.st_size;
        const auto newLength = static_cast<off_t>(qwLength);
        if (newLength == oldLength) {
            return {};
        }
        if (newLength < oldLength) {
            return FtruncateRetrying(m_nFd, newLength) == 0 ? std::error_code() : LastErrno();
        }

        if (RetryOnSignal(
                [&] { return ::fallocate(m_nFd, 0, oldLength, newLength - oldLength); }) == 0) {
            return {};
        }
        const int nAllocateErrno = errno;
        if (nAllocateErrno == EOPNOTSUPP || nAllocateErrno == ENOSYS) {
            // This file system cannot reserve; the length alone is still what was asked.
            return FtruncateRetrying(m_nFd, newLength) == 0 ? std::error_code() : LastErrno();
        }
        // A failed allocation may have kept part of the range and moved the end with it.
        FtruncateRetrying(m_nFd, oldLength);
        return ErrnoCode(nAllocateErrno);
    }

    std::error_code GetLength(uint64_t& qwLength) override {
        if (m_nFd < 0) {
            return ErrnoCode(EBADF);
        }
        struct stat status {};
        if (::fstat(m_nFd, &status) != 0) {
            return LastErrno();
        }
        qwLength = static_cast<uint64_t>(status.st_size);
        return {};
    }

    uint64_t BytesWritten() const override { return m_qwWritten; }

    std::error_code Close() override {
        if (m_nFd < 0) {
            return {};
        }
        const int nFd = m_nFd;
        m_nFd = -1;
        // Linux releases the descriptor even when close fails, so it is never retried.
        return ::close(nFd) == 0 ? std::error_code() : LastErrno();
    }

private:
    int m_nFd = -1;
    uint64_t m_qwWritten = 0;
};

}  // namespace

OpenResult CPosixFileSystem::OpenForWriting(const std::string& strPath, int nCreateFlags) const {
    // The system would take the name only up to its NUL: a file the caller never named.
    if (strPath.find('\0') != std::string::npos) {
        return {nullptr, std::make_error_code(std::errc::invalid_argument)};
    }
    if (const std::error_code refusal = RefusalBeforeOpen(strPath)) {
        return {nullptr, refusal};
    }
    if (m_betweenCheckAndOpen) {
        m_betweenCheckAndOpen(strPath);
    }
    // Allocated before the open, so that running out of memory cannot strand a descriptor.
    auto pFile = std::make_unique<CPosixFile>();

    // O_NONBLOCK keeps a FIFO without a reader from holding the open up; it is cleared again
    // before anything is written.
    const int nFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | nCreateFlags;
    const int nFd = RetryOnSignal([&] { return ::open(strPath.c_str(), nFlags, 0666); });
    if (nFd < 0) {
        return {nullptr, LastErrno()};
    }
    pFile->Adopt(nFd);

    // The name may have been swapped for something else since it was looked at.
    struct stat status {};
    struct statfs info {};
    if (::fstat(nFd, &status) != 0 || ::fstatfs(nFd, &info) != 0) {
        return {nullptr, LastErrno()};
    }
    if (!S_ISREG(status.st_mode) || IsKernelFileSystem(info)) {
        return {nullptr, NotRegularFileError()};
    }

    const int nStatusFlags = ::fcntl(nFd, F_GETFL);
    if (nStatusFlags < 0 || ::fcntl(nFd, F_SETFL, nStatusFlags & ~O_NONBLOCK) != 0) {
        return {nullptr, LastErrno()};
    }

    if (RetryOnSignal([&] { return ::flock(nFd, LOCK_EX | LOCK_NB); }) != 0) {
        return {nullptr, errno == EWOULDBLOCK ? FileInUseError() : LastErrno()};
    }

    return {std::move(pFile), {}};
}

std::error_code NotRegularFileError() {
    return {NOT_REGULAR_FILE, FileCategory()};
}

std::error_code FileInUseError() {
    return {FILE_IN_USE, FileCategory()};
}

OpenResult CPosixFileSystem::CreateNew(const std::string& strPath) {
    return OpenForWriting(strPath, O_CREAT | O_EXCL);
}

OpenResult CPosixFileSystem::OpenExisting(const std::string& strPath) {
    return OpenForWriting(strPath, 0);
}

SpaceFacts CPosixFileSystem::GetSpaceFacts(const std::string& strPath) {
    // No file can be where the open refuses the path for what it is: its folder's room and
    // limits say nothing, and a refusal for them would hide the reason the open gives.
    if (RefusalBeforeOpen(strPath)) {
        SpaceFacts none;
        none.qwLargestFileLength = std::numeric_limits<uint64_t>::max();
        return none;
    }
    return SpaceFactsOf(strPath);
}

std::span<const uint32_t> KernelFileSystemTypes() {
    return KERNEL_FILE_SYSTEMS;
}

std::string CPosixFileSystem::ErrorText(std::error_code error) {
    return error.message();
}

void IgnoreFileSizeSignal() {
    ::signal(SIGXFSZ, SIG_IGN);
}
