// vantor-fill-generator-rate: the whole-medium fill's block generator alone, making 1 MiB of
// blocks in memory over and over, on every kernel this processor can run. One JSON line, in
// the shape vantor-generator-rate prints, so the two sit side by side.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/fill_blocks.h"

namespace {

constexpr double SECONDS_PER_KERNEL = 0.4;
constexpr std::size_t BLOCKS_PER_BATCH = 256;  // 1 MiB: what a writer hands over at once

// Best of several runs: a slow spell of the machine lowers a rate, nothing raises it.
double MakeRate(const FillKernel& kernel) {
    const CFillBlocks blocks(42, kernel);
    std::vector<uint8_t> buffer(BLOCKS_PER_BATCH * FILL_BLOCK_SIZE);
    volatile uint8_t sink = 0;
    uint64_t qwIndex = 0;
    double best = 0;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(SECONDS_PER_KERNEL);
    do {
        constexpr int BATCHES = 64;  // 64 MiB
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < BATCHES; ++n) {
            blocks.Make(qwIndex, buffer.data(), BLOCKS_PER_BATCH);
            qwIndex += BLOCKS_PER_BATCH;
            sink = sink + buffer[qwIndex % buffer.size()];
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 0) {
            const double rate = double(BATCHES) * double(buffer.size()) / seconds;
            best = rate > best ? rate : best;
        }
    } while (std::chrono::steady_clock::now() < end);
    return best;
}

}  // namespace

int main() {
    const auto kernels = FillKernelsHere();
    std::printf("{\"fill_bytes\":%zu,\"chosen\":\"%s\",\"kernels\":[",
                BLOCKS_PER_BATCH * FILL_BLOCK_SIZE, kernels.front().pszInstructionSet);
    for (std::size_t n = 0; n < kernels.size(); ++n) {
        std::printf("%s{\"instruction_set\":\"%s\",\"bytes_per_second\":%.0f}", n ? "," : "",
                    kernels[n].pszInstructionSet, MakeRate(kernels[n]));
    }
    std::printf("]}\n");
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
