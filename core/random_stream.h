// The pseudo-random content: one stream per run, running on through every block and the tail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Several xoshiro256++ generators side by side, so that the fill vectorises. Each lane has
// four words of state.
inline constexpr std::size_t RANDOM_LANES = 8;
using RandomSeed = std::array<uint64_t, RANDOM_LANES * 4>;

class CRandomStream {
public:
    explicit CRandomStream(const RandomSeed& seed);

    // The next nBytes of the stream. Split fills give the same bytes as one fill of the sum.
    void Fill(uint8_t* pBuffer, std::size_t nBytes);

private:
    static constexpr std::size_t CHUNK_BYTES = RANDOM_LANES * sizeof(uint64_t);

    void NextChunks(uint8_t* pChunks, std::size_t nChunks);

    alignas(64) std::array<uint64_t, RANDOM_LANES> m_s0{};
    alignas(64) std::array<uint64_t, RANDOM_LANES> m_s1{};
    alignas(64) std::array<uint64_t, RANDOM_LANES> m_s2{};
    alignas(64) std::array<uint64_t, RANDOM_LANES> m_s3{};
    std::array<uint8_t, CHUNK_BYTES> m_pending{};  // the rest of a chunk a short fill began
    std::size_t m_nPending = 0;
};
