// vantor-generator-rate: the random stream alone, filling one CREATE_BLOCK_SIZE buffer over and
// over in memory, on every kernel this processor can run. It prints one JSON line: the kernel
// the stream chooses here and each kernel's rate, so a benchmark can set the generator beside
// the disk.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/core.h"
#include "core/random_stream.h"

namespace {

constexpr double SECONDS_PER_KERNEL = 0.4;  // long enough for the clock to settle

// Best of several runs: a slow spell of the machine lowers a rate, nothing raises it.
double FillRate(const RandomKernel& kernel) {
    RandomSeed seed{};
    for (std::size_t n = 0; n < seed.size(); ++n) {
        seed[n] = 0x9E3779B97F4A7C15ULL * (n + 1);
    }
    CRandomStream stream(seed, kernel);
    std::vector<uint8_t> buffer(CREATE_BLOCK_SIZE);
    volatile uint8_t sink = 0;  // keeps the fills from being optimised away
    double best = 0;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(SECONDS_PER_KERNEL);
    do {
        constexpr int FILLS = 2048;  // 64 MiB
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < FILLS; ++n) {
            stream.Fill(buffer.data(), buffer.size());
            sink = sink + buffer[n % buffer.size()];
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 0) {
            const double rate = double(FILLS) * double(buffer.size()) / seconds;
            best = rate > best ? rate : best;
        }
    } while (std::chrono::steady_clock::now() < end);
    return best;
}

}  // namespace

int main() {
    const auto kernels = RandomKernelsHere();
    std::printf("{\"fill_bytes\":%u,\"chosen\":\"%s\",\"kernels\":[", CREATE_BLOCK_SIZE,
                kernels.front().pszInstructionSet);
    for (std::size_t n = 0; n < kernels.size(); ++n) {
        std::printf("%s{\"instruction_set\":\"%s\",\"bytes_per_second\":%.0f}", n ? "," : "",
                    kernels[n].pszInstructionSet, FillRate(kernels[n]));
    }
    std::printf("]}\n");
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
