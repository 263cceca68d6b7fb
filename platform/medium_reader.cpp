#include "platform/medium_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/retry_on_signal.h"
#include "platform/target_lookup.h"

namespace {

std::error_code LastErrno() {
    return {errno, std::system_category()};
}

}  // namespace

CMediumReader::~CMediumReader() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
    }
}

std::error_code CMediumReader::Open(const std::string& strPath) {
    // The writer's own look-up and check: only what it could have written is read.
    const CTargetLookup target(strPath);
    // Where nothing is there, the open gives the reason in the system's words.
    if (target.TargetFd() >= 0) {
        if (const std::error_code refusal = target.Refusal()) {
            return refusal;
        }
    }
    // O_NONBLOCK, against a FIFO swapped in since the look, is harmless on a regular file.
    m_nFd = target.OpenName(O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
    if (m_nFd < 0) {
        return LastErrno();
    }
    if (const std::error_code refusal = RefusalOfOpenFile(m_nFd)) {
        return refusal;
    }
    // The kernel reads further ahead for a file read once from start to end.
    ::posix_fadvise(m_nFd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return {};
}

std::error_code CMediumReader::GetLength(uint64_t& qwLength) {
    struct stat status {};
    if (::fstat(m_nFd, &status) != 0) {
        return LastErrno();
    }
    qwLength = static_cast<uint64_t>(status.st_size);
    return {};
}

std::error_code CMediumReader::DropCachedPages() {
    // Dirty pages cannot be dropped; written out, they become clean ones that can.
    if (RetryOnSignal([&] { return ::fdatasync(m_nFd); }) != 0 && errno != EINVAL &&
        errno != EROFS) {
        return LastErrno();
    }
    ::posix_fadvise(m_nFd, 0, 0, POSIX_FADV_DONTNEED);
    return {};
}

std::error_code CMediumReader::Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) {
    const ssize_t nGot = RetryOnSignal([&] { return ::read(m_nFd, pBuffer, nBytes); });
    if (nGot < 0) {
        nRead = 0;
        return LastErrno();
    }
    nRead = static_cast<std::size_t>(nGot);
    return {};
}
