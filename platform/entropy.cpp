#include "platform/entropy.h"
#include "platform/retry_on_signal.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace {

// Reads up to nBytes from the device; the count read.
std::size_t ReadDevice(const char* szPath, unsigned char* pBuffer, std::size_t nBytes) {
    const int nFd = RetryOnSignal([&] { return ::open(szPath, O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (nFd < 0) {
        return 0;
    }
    std::size_t nDone = 0;
    while (nDone < nBytes) {
        const ssize_t nRead =
            RetryOnSignal([&] { return ::read(nFd, pBuffer + nDone, nBytes - nDone); });
        if (nRead <= 0) {
            break;
        }
        nDone += static_cast<std::size_t>(nRead);
    }
    ::close(nFd);
    return nDone;
}

// splitmix64's finaliser: every input bit reaches every output bit.
uint64_t Mix(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

constexpr uint64_t GOLDEN_GAMMA = 0x9E3779B97F4A7C15ULL;

uint64_t ClockNanoseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

std::atomic<uint64_t> g_fallbackCalls{0};

ssize_t SystemGetRandom(void* pBuffer, std::size_t nBytes, unsigned int nFlags) {
    return ::getrandom(pBuffer, nBytes, nFlags);
}

}  // namespace

RandomSeed FallbackSeed() {
    const int nOnTheStack = 0;
    const auto pOnTheHeap = std::make_unique<int>(0);
    // Two calls in one nanosecond differ by the counter, two processes by their id, two runs
    // of one program by the clocks and, with address randomisation, by the addresses.
    const uint64_t inputs[] = {
        ClockNanoseconds(CLOCK_REALTIME),
        ClockNanoseconds(CLOCK_MONOTONIC),
        static_cast<uint64_t>(::getpid()),
        g_fallbackCalls.fetch_add(1, std::memory_order_relaxed),
        reinterpret_cast<uintptr_t>(&nOnTheStack),
        reinterpret_cast<uintptr_t>(pOnTheHeap.get()),
        reinterpret_cast<uintptr_t>(&g_fallbackCalls),
        reinterpret_cast<uintptr_t>(&FallbackSeed),
    };
    uint64_t qwState = 0;
    for (const uint64_t qwInput : inputs) {
        qwState = Mix(qwState ^ Mix(qwInput + GOLDEN_GAMMA));
    }
    // splitmix64 itself: distinct counters give distinct words.
    RandomSeed seed{};
    for (uint64_t& qwWord : seed) {
        do {
            qwState += GOLDEN_GAMMA;
            qwWord = Mix(qwState);
        } while (qwWord == 0);
    }
    return seed;
}

RandomSeed EntropySeedFrom(const EntropySources& sources) {
    RandomSeed seed{};
    auto* pNext = reinterpret_cast<unsigned char*>(seed.data());
    std::size_t nLeft = sizeof(seed);
    while (nLeft > 0) {
        const ssize_t nRead = RetryOnSignal([&] { return sources.pGetRandom(pNext, nLeft, 0); });
        if (nRead <= 0) {
            // ENOSYS on old kernels; a sandbox may refuse the call in other ways.
            nLeft -= ReadDevice(sources.szDevicePath, pNext, nLeft);
            break;
        }
        pNext += nRead;
        nLeft -= static_cast<std::size_t>(nRead);
    }
    if (nLeft > 0) {
        // A chroot or a small container may have neither: zeros would give every run the same
        // bytes.
        const RandomSeed fallback = FallbackSeed();
        for (std::size_t n = 0; n < seed.size(); ++n) {
            seed[n] ^= fallback[n];
        }
    }
    return seed;
}

RandomSeed SystemEntropySeed() {
    return EntropySeedFrom({&SystemGetRandom, "/dev/urandom"});
}
