#include "platform/medium_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix_file_system.h"
#include "platform/retry_on_signal.h"

namespace {

std::error_code LastErrno() {
    return {errno, std::system_category()};
}

// The kernel's pseudo-files read as reports of it, of a length that says nothing of their
// bytes: no file of a run can be there, so none is taken for one.
bool IsKernelFileSystem(const struct statfs& info) {
    const auto types = KernelFileSystemTypes();
    return std::find(types.begin(), types.end(), static_cast<uint32_t>(info.f_type)) != types.end();
}

}  // namespace

CMediumReader::~CMediumReader() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
    }
}

std::error_code CMediumReader::Open(const std::string& strPath) {
    struct stat status {};
    struct statfs info {};
    if (::stat(strPath.c_str(), &status) != 0) {
        return LastErrno();
    }
    if (!S_ISREG(status.st_mode) ||
        (::statfs(strPath.c_str(), &info) == 0 && IsKernelFileSystem(info))) {
        return NotRegularFileError();
    }
    // O_NONBLOCK, against a FIFO swapped in since the look, is harmless on a regular file.
    m_nFd = RetryOnSignal(
        [&] { return ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
    if (m_nFd < 0) {
        return LastErrno();
    }
    if (::fstat(m_nFd, &status) != 0 || ::fstatfs(m_nFd, &info) != 0) {
        return LastErrno();
    }
    if (!S_ISREG(status.st_mode) || IsKernelFileSystem(info)) {
        return NotRegularFileError();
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
