#include "platform/entropy.h"
#include "platform/retry_on_signal.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

// Reads up to nBytes from /dev/urandom, where getrandom is not there.
void ReadUrandom(unsigned char* pBuffer, std::size_t nBytes) {
    const int nFd =
        RetryOnSignal([] { return ::open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (nFd < 0) {
        return;
    }
    while (nBytes > 0) {
        const ssize_t nRead = RetryOnSignal([&] { return ::read(nFd, pBuffer, nBytes); });
        if (nRead <= 0) {
            break;
        }
        pBuffer += nRead;
        nBytes -= static_cast<std::size_t>(nRead);
    }
    ::close(nFd);
}

}  // namespace

RandomSeed SystemEntropySeed() {
    RandomSeed seed{};
    auto* pNext = reinterpret_cast<unsigned char*>(seed.data());
    std::size_t nLeft = sizeof(seed);
    while (nLeft > 0) {
        const ssize_t nRead = RetryOnSignal([&] { return ::getrandom(pNext, nLeft, 0); });
        if (nRead < 0) {
            // ENOSYS on old kernels; a sandbox may refuse the call in other ways. Should the
            // device fail too, the stream still copes with the zeros left.
            ReadUrandom(pNext, nLeft);
            return seed;
        }
        pNext += nRead;
        nLeft -= static_cast<std::size_t>(nRead);
    }
    return seed;
}
