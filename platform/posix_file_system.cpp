#include "platform/posix_file_system.h"
#include "platform/retry_on_signal.h"
#include "platform/space_facts.h"
#include "platform/target_lookup.h"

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

    std::error_code Sync() override {
        if (m_nFd < 0) {
            return ErrnoCode(EBADF);
        }
        return RetryOnSignal([&] { return ::fdatasync(m_nFd); }) == 0 ? std::error_code()
                                                                      : LastErrno();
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
    uint64_t m_qwWritten = 0;
};

}  // namespace

std::shared_ptr<const CTargetLookup> CPosixFileSystem::LookUp(const std::string& strPath) const {
    std::shared_ptr<const CTargetLookup> pKept = m_kept.lock();
    if (pKept && pKept->Path() == strPath) {
        return pKept;
    }
    return std::make_shared<const CTargetLookup>(strPath);
}

OpenResult CPosixFileSystem::OpenForWriting(const std::string& strPath, int nCreateFlags) const {
    // The system would take the name only up to its NUL: a file the caller never named.
    if (strPath.find('\0') != std::string::npos) {
        return {nullptr, std::make_error_code(std::errc::invalid_argument)};
    }
    const std::shared_ptr<const CTargetLookup> pTarget = LookUp(strPath);
    const CTargetLookup& target = *pTarget;
    if (const std::error_code refusal = target.Refusal()) {
        return {nullptr, refusal};
    }
    // The look-up saw a file there: the overwrite question comes before anything is opened.
    if ((nCreateFlags & O_EXCL) != 0 && target.TargetFd() >= 0) {
        return {nullptr, std::make_error_code(std::errc::file_exists)};
    }
    if (m_betweenCheckAndOpen) {
        m_betweenCheckAndOpen(strPath);
    }
    // Allocated before the open, so that running out of memory cannot strand a descriptor.
    auto pFile = std::make_unique<CPosixFile>();

    // O_NONBLOCK keeps a FIFO without a reader from holding the open up; it is cleared again
    // before anything is written.
    const int nFd = target.OpenName(O_WRONLY | O_NONBLOCK | O_NOCTTY | nCreateFlags, 0666);
    if (nFd < 0) {
        return {nullptr, LastErrno()};
    }
    pFile->Adopt(nFd);

    if (const std::error_code refusal = RefusalOfOpenFile(nFd)) {
        return {nullptr, refusal};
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

OpenResult CPosixFileSystem::CreateNew(const std::string& strPath) {
    return OpenForWriting(strPath, O_CREAT | O_EXCL);
}

OpenResult CPosixFileSystem::OpenExisting(const std::string& strPath) {
    return OpenForWriting(strPath, 0);
}

SpaceFacts CPosixFileSystem::GetSpaceFacts(const std::string& strPath) {
    // A fresh look: the facts, and the opens after them, are of what is there now.
    const auto pTarget = std::make_shared<const CTargetLookup>(strPath);
    m_kept = pTarget;
    // No file can be where the open refuses the path for what it is: its folder's room and
    // limits say nothing, and a refusal for them would hide the reason the open gives.
    SpaceFacts facts;
    if (pTarget->Refusal()) {
        facts.qwLargestFileLength = std::numeric_limits<uint64_t>::max();
    } else {
        facts = SpaceFactsOf(*pTarget);
    }
    facts.pKept = pTarget;
    return facts;
}

std::string CPosixFileSystem::ErrorText(std::error_code error) {
    return error.message();
}

void IgnoreFileSizeSignal() {
    ::signal(SIGXFSZ, SIG_IGN);
}
