// The pseudo-random content: one stream per run, running on through every block and the tail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Several xoshiro256++ generators side by side, so that the fill vectorises. Each lane has
// four words of state. Lane n's word for step k lands, little-endian, at byte 64 k + 8 n of the
// stream, whatever the processor.
inline constexpr std::size_t RANDOM_LANES = 8;
using RandomSeed = std::array<uint64_t, RANDOM_LANES * 4>;
inline constexpr std::size_t RANDOM_CHUNK_BYTES = RANDOM_LANES * sizeof(uint64_t);  // one step

// Word w of every lane's state, lane by lane.
struct RandomLanes {
    alignas(64) std::array<uint64_t, RANDOM_LANES> s0{};
    alignas(64) std::array<uint64_t, RANDOM_LANES> s1{};
    alignas(64) std::array<uint64_t, RANDOM_LANES> s2{};
    alignas(64) std::array<uint64_t, RANDOM_LANES> s3{};
};

// One way of stepping the lanes: nChunks steps, each writing RANDOM_LANES words. Every kernel
// gives the same bytes; they differ only in the instructions they need.
struct RandomKernel {
    const char* pszInstructionSet;  // "AVX-512", "AVX2", "x86-64", "aarch64" or "portable"
    void (*pfnNextChunks)(RandomLanes& lanes, uint8_t* pChunks, std::size_t nChunks);
};

// The kernels this processor can run, fastest first. Never empty.
std::span<const RandomKernel> RandomKernelsHere();

// The whole seed from one number, by SplitMix64 run from it, one word after another in the
// seed's order, so that a number short enough to write down names a stream on any machine.
RandomSeed SeedFromNumber(uint64_t qwNumber);

class CRandomStream {
public:
    // Runs on the fastest kernel this processor has.
    explicit CRandomStream(const RandomSeed& seed);
    CRandomStream(const RandomSeed& seed, const RandomKernel& kernel);

    // The next nBytes of the stream. Split fills give the same bytes as one fill of the sum.
    void Fill(uint8_t* pBuffer, std::size_t nBytes);

    // Moves on nBytes, as Fill would, writing nothing: a little cheaper than a fill, since
    // only the lanes' states are stepped.
    void Skip(std::size_t nBytes);

    // Fills parts.size() neighbouring stretches of nBytesEach bytes at pBuffer, stretch n with
    // what parts[n].Fill would give, and moves each part on as that fill would. One lane's
    // steps follow one another, so that one stream keeps the processor waiting on each step;
    // where the kernel can, the parts' steps are taken side by side and overlap.
    static void FillSideBySide(std::span<CRandomStream> parts, uint8_t* pBuffer,
                               std::size_t nBytesEach);

    // Whether FillSideBySide of several streams on this one's kernel beats filling them in
    // turn.
    bool FillsSideBySide() const;

private:
    const RandomKernel* m_pKernel;
    RandomLanes m_lanes;
    std::array<uint8_t, RANDOM_CHUNK_BYTES> m_pending{};  // the rest of a chunk a short fill began
    std::size_t m_nPending = 0;
};
