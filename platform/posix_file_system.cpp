#include "platform/posix_file_system.h"
#include "platform/retry_on_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

// Our own category's only code; 0 would read as success.
constexpr int NOT_REGULAR_FILE = 1;

class CFileKindCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "vantor.file_kind"; }
    std::string message(int) const override {
        return "Not a regular file: only regular files can be created or overwritten.";
    }
};

std::error_code ErrnoCode(int nErrno) {
    return {nErrno, std::system_category()};
}
std::error_code LastErrno() {
    return ErrnoCode(errno);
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
};

OpenResult OpenForWriting(const std::string& strPath, int nCreateFlags) {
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

    struct stat status {};
    if (::fstat(nFd, &status) != 0) {
        return {nullptr, LastErrno()};
    }
    if (!S_ISREG(status.st_mode)) {
        return {nullptr, NotRegularFileError()};
    }

    const int nStatusFlags = ::fcntl(nFd, F_GETFL);
    if (nStatusFlags < 0 || ::fcntl(nFd, F_SETFL, nStatusFlags & ~O_NONBLOCK) != 0) {
        return {nullptr, LastErrno()};
    }

    if (RetryOnSignal([&] { return ::flock(nFd, LOCK_EX | LOCK_NB); }) != 0) {
        return {nullptr, LastErrno()};
    }

    return {std::move(pFile), {}};
}

}  // namespace

std::error_code NotRegularFileError() {
    // Built on first use, so that it is there even for callers in other static initialisers.
    static const CFileKindCategory category;
    return {NOT_REGULAR_FILE, category};
}

OpenResult CPosixFileSystem::CreateNew(const std::string& strPath) {
    return OpenForWriting(strPath, O_CREAT | O_EXCL);
}

OpenResult CPosixFileSystem::OpenExisting(const std::string& strPath) {
    return OpenForWriting(strPath, 0);
}

std::string CPosixFileSystem::ErrorText(std::error_code error) {
    return error.message();
}

void IgnoreFileSizeSignal() {
    ::signal(SIGXFSZ, SIG_IGN);
}
