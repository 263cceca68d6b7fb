#include "platform/direct_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/posix_file_system.h"
#include "platform/retry_on_signal.h"

namespace {

std::error_code LastErrno() {
    return {errno, std::system_category()};
}

}  // namespace

CAlignedBuffer::CAlignedBuffer(std::size_t nBytes)
    : m_pData(static_cast<uint8_t*>(std::aligned_alloc(
          DIRECT_ALIGNMENT,
          (nBytes + DIRECT_ALIGNMENT - 1) / DIRECT_ALIGNMENT * DIRECT_ALIGNMENT))),
      m_nBytes(nBytes) {
    if (!m_pData) {
        throw std::bad_alloc();
    }
    std::fill(m_pData.get(), m_pData.get() + nBytes, uint8_t{0});
}

void CAlignedBuffer::CFree::operator()(uint8_t* p) const {
    std::free(p);
}

CDirectFile::~CDirectFile() {
    Close();
}

std::error_code CDirectFile::Open(const std::string& strPath, int nFlags) {
    Close();
    // O_NONBLOCK: a FIFO put in the file's place must not hang the run; O_NOFOLLOW: a link
    // there must not lead the writes elsewhere.
    const int nBase = nFlags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    m_nFd = RetryOnSignal([&] { return ::open(strPath.c_str(), nBase | O_DIRECT, 0666); });
    m_bDirect.store(m_nFd >= 0);
    if (m_nFd < 0 && errno == EINVAL) {
        m_nFd = RetryOnSignal([&] { return ::open(strPath.c_str(), nBase, 0666); });
    }
    if (m_nFd < 0) {
        return LastErrno();
    }
    struct stat status {};
    if (::fstat(m_nFd, &status) != 0) {
        const std::error_code error = LastErrno();
        Close();
        return error;
    }
    if (!S_ISREG(status.st_mode)) {
        Close();
        return NotRegularFileError();
    }
    return {};
}

std::error_code CDirectFile::OpenForWriting(const std::string& strPath) {
    return Open(strPath, O_WRONLY | O_CREAT);
}

std::error_code CDirectFile::OpenForReading(const std::string& strPath) {
    return Open(strPath, O_RDONLY);
}

bool CDirectFile::FallBackToBuffered() {
    const int nFlags = ::fcntl(m_nFd, F_GETFL);
    if (nFlags < 0) {
        return false;
    }
    if ((nFlags & O_DIRECT) == 0) {
        // Another thread on this file got there first; this one tries again as it is.
        return m_bDirect.exchange(false);
    }
    if (::fcntl(m_nFd, F_SETFL, nFlags & ~O_DIRECT) != 0) {
        return false;
    }
    m_bDirect.store(false);
    return true;
}

std::error_code CDirectFile::WriteAt(const void* pData, std::size_t nBytes, uint64_t qwOffset,
                                     std::size_t& nDone) {
    nDone = 0;
    const auto* pBytes = static_cast<const uint8_t*>(pData);
    while (nDone < nBytes) {
        const ssize_t nWrote = RetryOnSignal([&] {
            return ::pwrite(m_nFd, pBytes + nDone, nBytes - nDone,
                            static_cast<off_t>(qwOffset + nDone));
        });
        if (nWrote < 0) {
            if (errno == EINVAL && FallBackToBuffered()) {
                continue;
            }
            return LastErrno();
        }
        if (nWrote == 0) {
            return {ENOSPC, std::system_category()};
        }
        nDone += static_cast<std::size_t>(nWrote);
    }
    return {};
}

std::error_code CDirectFile::ReadAt(void* pBuffer, std::size_t nBytes, uint64_t qwOffset,
                                    std::size_t& nRead) {
    nRead = 0;
    auto* pBytes = static_cast<uint8_t*>(pBuffer);
    while (nRead < nBytes) {
        const ssize_t nGot = RetryOnSignal([&] {
            return ::pread(m_nFd, pBytes + nRead, nBytes - nRead,
                           static_cast<off_t>(qwOffset + nRead));
        });
        if (nGot < 0) {
            if (errno == EINVAL && FallBackToBuffered()) {
                // What the page cache may hold of it is dropped, so the read still sees the
                // device.
                DropCache();
                continue;
            }
            return LastErrno();
        }
        if (nGot == 0) {
            break;
        }
        nRead += static_cast<std::size_t>(nGot);
    }
    return {};
}

std::error_code CDirectFile::Sync() {
    if (RetryOnSignal([&] { return ::fdatasync(m_nFd); }) != 0 && errno != EINVAL &&
        errno != EROFS) {
        return LastErrno();
    }
    return {};
}

std::error_code CDirectFile::DropCache() {
    if (const std::error_code error = Sync()) {
        return error;
    }
    ::posix_fadvise(m_nFd, 0, 0, POSIX_FADV_DONTNEED);
    return {};
}

std::error_code CDirectFile::SetLength(uint64_t qwLength) {
    if (RetryOnSignal([&] { return ::ftruncate(m_nFd, static_cast<off_t>(qwLength)); }) != 0) {
        return LastErrno();
    }
    return {};
}

std::error_code CDirectFile::Reserve(uint64_t qwLength) {
    if (RetryOnSignal([&] { return ::fallocate(m_nFd, 0, 0, static_cast<off_t>(qwLength)); }) ==
        0) {
        return {};
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        return LastErrno();
    }
    return SetLength(qwLength);
}

std::error_code CDirectFile::GetLength(uint64_t& qwLength) const {
    struct stat status {};
    if (::fstat(m_nFd, &status) != 0) {
        return LastErrno();
    }
    qwLength = static_cast<uint64_t>(status.st_size);
    return {};
}

std::error_code CDirectFile::Close() {
    if (m_nFd < 0) {
        return {};
    }
    const int nFd = m_nFd;
    m_nFd = -1;
    // Linux releases the descriptor even when close fails; EINTR is no reason to repeat it.
    if (::close(nFd) != 0 && errno != EINTR) {
        return LastErrno();
    }
    return {};
}

std::error_code SyncFolder(const std::string& strFolder) {
    const int nFd = RetryOnSignal(
        [&] { return ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (nFd < 0) {
        return LastErrno();
    }
    std::error_code error;
    if (::fsync(nFd) != 0 && errno != EINVAL && errno != EROFS) {
        error = LastErrno();
    }
    ::close(nFd);
    return error;
}
