#include "platform/standard_streams.h"
#include "platform/retry_on_signal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int OpenPlaceholder() {
    const int nFd = RetryOnSignal([] { return ::open("/dev/null", O_RDWR | O_NOCTTY); });
    if (nFd >= 0) {
        return nFd;
    }
    // A chroot without /dev: reads and writes on a folder fail, so nothing goes anywhere.
    return RetryOnSignal([] { return ::open("/", O_RDONLY | O_DIRECTORY); });
}

}  // namespace

unsigned OpenClosedStandardStreams() {
    unsigned nClosed = 0;
    for (int nStream = 0; nStream <= 2; ++nStream) {
        if (::fcntl(nStream, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        nClosed |= 1u << nStream;
        // The lowest free descriptor is the one closed, since those below are open by now.
        const int nFd = OpenPlaceholder();
        if (nFd != nStream && (nFd < 0 || ::dup2(nFd, nStream) != nStream)) {
            ::_exit(1);
        }
        if (nFd != nStream) {
            ::close(nFd);
        }
    }
    return nClosed;
}

bool StreamLeadsTo(int nFd, const std::string& strPath) {
    struct stat stream {};
    struct stat file {};
    return ::fstat(nFd, &stream) == 0 && S_ISREG(stream.st_mode) &&
           ::stat(strPath.c_str(), &file) == 0 && stream.st_dev == file.st_dev &&
           stream.st_ino == file.st_ino;
}

std::optional<std::string> WriteToStandardOutput(const std::string& strText, bool bClosedAtStart) {
    if (bClosedAtStart) {
        return std::strerror(EBADF);
    }
    errno = 0;
    if (std::fputs(strText.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ||
        std::ferror(stdout)) {
        return errno != 0 ? std::strerror(errno) : "write error";
    }
    return std::nullopt;
}
