#include "core/random_stream.h"
#include "core/kernel_choice.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Generic vectors: each kernel picks a width its registers hold whole. GCC lowers a vector
// wider than the registers poorly, so no width here is wider than the kernel's target.
using Words2 = uint64_t __attribute__((vector_size(16)));
using Words8 = uint64_t __attribute__((vector_size(64)));

// The state of sizeof(Words) / 8 neighbouring lanes, held in registers through a fill.
template <typename Words>
struct LaneGroup {
    Words s0, s1, s2, s3;
};

// Everything passes by reference: a vector passed or returned by value would change the ABI
// between the kernels' targets.
template <typename Words>
__attribute__((always_inline)) inline void LoadGroup(LaneGroup<Words>& group,
                                                     const RandomLanes& lanes, std::size_t nFirst) {
    std::memcpy(&group.s0, lanes.s0.data() + nFirst, sizeof(Words));
    std::memcpy(&group.s1, lanes.s1.data() + nFirst, sizeof(Words));
    std::memcpy(&group.s2, lanes.s2.data() + nFirst, sizeof(Words));
    std::memcpy(&group.s3, lanes.s3.data() + nFirst, sizeof(Words));
}

template <typename Words>
__attribute__((always_inline)) inline void StoreGroup(const LaneGroup<Words>& group,
                                                      RandomLanes& lanes, std::size_t nFirst) {
    std::memcpy(lanes.s0.data() + nFirst, &group.s0, sizeof(Words));
    std::memcpy(lanes.s1.data() + nFirst, &group.s1, sizeof(Words));
    std::memcpy(lanes.s2.data() + nFirst, &group.s2, sizeof(Words));
    std::memcpy(lanes.s3.data() + nFirst, &group.s3, sizeof(Words));
}

// One xoshiro256++ step of the group without its output, for moving on through the stream.
template <typename Words>
__attribute__((always_inline)) inline void StepGroupState(LaneGroup<Words>& g) {
    const Words t = g.s1 << 17;
    g.s2 ^= g.s0;
    g.s3 ^= g.s1;
    g.s1 ^= g.s2;
    g.s0 ^= g.s3;
    g.s2 ^= t;
    g.s3 = (g.s3 << 45) | (g.s3 >> 19);
}

// One step of the group, its output words written little-endian at pOut.
template <typename Words>
__attribute__((always_inline)) inline void StepGroup(LaneGroup<Words>& g, uint8_t* pOut) {
    const Words sum = g.s0 + g.s3;
    Words out = ((sum << 23) | (sum >> 41)) + g.s0;
    StepGroupState(g);
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t n = 0; n < sizeof(Words) / sizeof(uint64_t); ++n) {
            out[n] = __builtin_bswap64(out[n]);
        }
    }
    std::memcpy(pOut, &out, sizeof(Words));
}

// The most streams one side-by-side fill takes at once.
constexpr std::size_t SIDE_BY_SIDE_MAX = 4;

// Four groups of two lanes: most processors Debian builds for have 128-bit registers (SSE2,
// NEON, VSX), and where they are missing, GCC splits each group into plain words.
void NextChunksBaseline(RandomLanes& lanes, uint8_t* pChunks, std::size_t nChunks) {
    constexpr std::size_t W = sizeof(Words2);
    constexpr std::size_t L = W / sizeof(uint64_t);
    // Named groups, not an array: GCC keeps these in registers, an array it spills.
    LaneGroup<Words2> a, b, c, d;
    LoadGroup(a, lanes, 0 * L);
    LoadGroup(b, lanes, 1 * L);
    LoadGroup(c, lanes, 2 * L);
    LoadGroup(d, lanes, 3 * L);
    for (uint8_t* pChunk = pChunks; pChunk != pChunks + nChunks * RANDOM_CHUNK_BYTES;
         pChunk += RANDOM_CHUNK_BYTES) {
        StepGroup(a, pChunk + 0 * W);
        StepGroup(b, pChunk + 1 * W);
        StepGroup(c, pChunk + 2 * W);
        StepGroup(d, pChunk + 3 * W);
    }
    StoreGroup(a, lanes, 0 * L);
    StoreGroup(b, lanes, 1 * L);
    StoreGroup(c, lanes, 2 * L);
    StoreGroup(d, lanes, 3 * L);
}

void SkipChunksBaseline(RandomLanes& lanes, std::size_t nChunks) {
    constexpr std::size_t L = sizeof(Words2) / sizeof(uint64_t);
    LaneGroup<Words2> a, b, c, d;
    LoadGroup(a, lanes, 0 * L);
    LoadGroup(b, lanes, 1 * L);
    LoadGroup(c, lanes, 2 * L);
    LoadGroup(d, lanes, 3 * L);
    for (std::size_t n = 0; n < nChunks; ++n) {
        StepGroupState(a);
        StepGroupState(b);
        StepGroupState(c);
        StepGroupState(d);
    }
    StoreGroup(a, lanes, 0 * L);
    StoreGroup(b, lanes, 1 * L);
    StoreGroup(c, lanes, 2 * L);
    StoreGroup(d, lanes, 3 * L);
}

#if defined(__x86_64__)

// All eight lanes in one 512-bit register; the rotations become single instructions.
__attribute__((target("avx512f"))) void NextChunksAvx512(RandomLanes& lanes, uint8_t* pChunks,
                                                         std::size_t nChunks) {
    LaneGroup<Words8> all;
    LoadGroup(all, lanes, 0);
    for (uint8_t* pChunk = pChunks; pChunk != pChunks + nChunks * RANDOM_CHUNK_BYTES;
         pChunk += RANDOM_CHUNK_BYTES) {
        StepGroup(all, pChunk);
    }
    StoreGroup(all, lanes, 0);
}

__attribute__((target("avx512f"))) void SkipChunksAvx512(RandomLanes& lanes, std::size_t nChunks) {
    LaneGroup<Words8> all;
    LoadGroup(all, lanes, 0);
    for (std::size_t n = 0; n < nChunks; ++n) {
        StepGroupState(all);
    }
    StoreGroup(all, lanes, 0);
}

// Up to four streams at once, each a whole register's state. One stream's step waits on the
// one before it, so a processor that could start several steps at once idles: with four
// side by side a Zen 5 fills about twice as fast. Named groups, as above, so that GCC keeps
// all sixteen state registers.

template <std::size_t N>
__attribute__((target("avx512f"), always_inline)) inline void NextChunksSideBySideAvx512(
    RandomLanes* const* ppLanes, uint8_t* pOut, std::size_t nChunksEach) {
    static_assert(N >= 2 && N <= SIDE_BY_SIDE_MAX);
    const std::size_t nStride = nChunksEach * RANDOM_CHUNK_BYTES;
    LaneGroup<Words8> a, b, c, d;
    LoadGroup(a, *ppLanes[0], 0);
    LoadGroup(b, *ppLanes[1], 0);
    if constexpr (N > 2) {
        LoadGroup(c, *ppLanes[2], 0);
    }
    if constexpr (N > 3) {
        LoadGroup(d, *ppLanes[3], 0);
    }
    for (std::size_t n = 0; n < nChunksEach; ++n) {
        uint8_t* pChunk = pOut + n * RANDOM_CHUNK_BYTES;
        StepGroup(a, pChunk);
        StepGroup(b, pChunk + nStride);
        if constexpr (N > 2) {
            StepGroup(c, pChunk + 2 * nStride);
        }
        if constexpr (N > 3) {
            StepGroup(d, pChunk + 3 * nStride);
        }
    }
    StoreGroup(a, *ppLanes[0], 0);
    StoreGroup(b, *ppLanes[1], 0);
    if constexpr (N > 2) {
        StoreGroup(c, *ppLanes[2], 0);
    }
    if constexpr (N > 3) {
        StoreGroup(d, *ppLanes[3], 0);
    }
}

__attribute__((target("avx512f"))) void FillSideBySideAvx512(RandomLanes* const* ppLanes,
                                                             std::size_t nParts, uint8_t* pOut,
                                                             std::size_t nChunksEach) {
    switch (nParts) {
        case 2:
            NextChunksSideBySideAvx512<2>(ppLanes, pOut, nChunksEach);
            break;
        case 3:
            NextChunksSideBySideAvx512<3>(ppLanes, pOut, nChunksEach);
            break;
        case 4:
            NextChunksSideBySideAvx512<4>(ppLanes, pOut, nChunksEach);
            break;
        default:
            for (std::size_t n = 0; n < nParts; ++n) {
                NextChunksAvx512(*ppLanes[n], pOut + n * nChunksEach * RANDOM_CHUNK_BYTES,
                                 nChunksEach);
            }
    }
}

// AVX2 has one port for vector shifts on many processors, and the step needs five per group.
// The shift by 17 is taken as a byte shuffle by 16 and an add (x + x is x << 1), which runs
// on the other ports: on a Zen 2 that is a fifth faster than five shifts.
// __m256i itself cannot be a template argument (its may_alias attribute would be dropped);
// this is the same vector without it.
using Avx2Group = LaneGroup<long long __attribute__((vector_size(32)))>;

__attribute__((target("avx2"), always_inline)) inline void StepAvx2(Avx2Group& g, uint8_t* pOut) {
    // Within each 64-bit word, bytes move up two places and zeros come in.
    const __m256i shl16 = _mm256_setr_epi8(-1, -1, 0, 1, 2, 3, 4, 5, -1, -1, 8, 9, 10, 11, 12, 13,
                                           -1, -1, 0, 1, 2, 3, 4, 5, -1, -1, 8, 9, 10, 11, 12, 13);
    const __m256i sum = _mm256_add_epi64(g.s0, g.s3);
    const __m256i out = _mm256_add_epi64(
        _mm256_or_si256(_mm256_slli_epi64(sum, 23), _mm256_srli_epi64(sum, 41)), g.s0);
    const __m256i t16 = _mm256_shuffle_epi8(g.s1, shl16);
    const __m256i t = _mm256_add_epi64(t16, t16);
    g.s2 = _mm256_xor_si256(g.s2, g.s0);
    g.s3 = _mm256_xor_si256(g.s3, g.s1);
    g.s1 = _mm256_xor_si256(g.s1, g.s2);
    g.s0 = _mm256_xor_si256(g.s0, g.s3);
    g.s2 = _mm256_xor_si256(g.s2, t);
    g.s3 = _mm256_or_si256(_mm256_slli_epi64(g.s3, 45), _mm256_srli_epi64(g.s3, 19));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut), out);
}

__attribute__((target("avx2"))) void NextChunksAvx2(RandomLanes& lanes, uint8_t* pChunks,
                                                    std::size_t nChunks) {
    Avx2Group low, high;  // lanes 0-3 and 4-7
    LoadGroup(low, lanes, 0);
    LoadGroup(high, lanes, 4);
    for (uint8_t* pChunk = pChunks; pChunk != pChunks + nChunks * RANDOM_CHUNK_BYTES;
         pChunk += RANDOM_CHUNK_BYTES) {
        StepAvx2(low, pChunk);
        StepAvx2(high, pChunk + 32);
    }
    StoreGroup(low, lanes, 0);
    StoreGroup(high, lanes, 4);
}

#endif

// What a kernel offers besides its fill: a step without output, and a fill of several
// streams side by side where that pays (null where it does not).
struct KernelExtras {
    void (*pfnSkipChunks)(RandomLanes& lanes, std::size_t nChunks) = SkipChunksBaseline;
    void (*pfnFillSideBySide)(RandomLanes* const* ppLanes, std::size_t nParts, uint8_t* pOut,
                              std::size_t nChunksEach) = nullptr;
};

KernelExtras ExtrasOf(const RandomKernel& kernel) {
#if defined(__x86_64__)
    if (kernel.pfnNextChunks == NextChunksAvx512) {
        return {SkipChunksAvx512, FillSideBySideAvx512};
    }
#endif
    // Elsewhere the plain kernel already keeps four groups of lanes going at once, and AVX2
    // has too few registers for two streams' states.
    static_cast<void>(kernel);
    return {};
}

}  // namespace

std::span<const RandomKernel> RandomKernelsHere() {
#if defined(__x86_64__)
    static const auto choice =
        ChooseKernels<RandomKernel>(NextChunksAvx512, NextChunksAvx2, NextChunksBaseline);
#else
    static const auto choice = ChooseKernels<RandomKernel>(nullptr, nullptr, NextChunksBaseline);
#endif
    return choice.Kernels();
}

RandomSeed SeedFromNumber(uint64_t qwNumber) {
    RandomSeed seed{};
    uint64_t qwState = qwNumber;
    for (uint64_t& qwWord : seed) {
        qwState += 0x9E3779B97F4A7C15ULL;
        uint64_t z = qwState;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        qwWord = z ^ (z >> 31);
    }
    return seed;
}

CRandomStream::CRandomStream(const RandomSeed& seed)
    : CRandomStream(seed, RandomKernelsHere().front()) {}

CRandomStream::CRandomStream(const RandomSeed& seed, const RandomKernel& kernel)
    : m_pKernel(&kernel) {
    for (std::size_t nLane = 0; nLane < RANDOM_LANES; ++nLane) {
        m_lanes.s0[nLane] = seed[nLane * 4 + 0];
        m_lanes.s1[nLane] = seed[nLane * 4 + 1];
        m_lanes.s2[nLane] = seed[nLane * 4 + 2];
        m_lanes.s3[nLane] = seed[nLane * 4 + 3];
        // An all-zero state would stay zero for ever.
        if ((m_lanes.s0[nLane] | m_lanes.s1[nLane] | m_lanes.s2[nLane] | m_lanes.s3[nLane]) == 0) {
            m_lanes.s0[nLane] = 0x9E3779B97F4A7C15ULL + nLane;
        }
    }
}

void CRandomStream::Fill(uint8_t* pBuffer, std::size_t nBytes) {
    if (nBytes == 0) {
        return;  // an empty fill may come with no buffer at all, which memcpy may not take
    }
    const std::size_t nFromPending = std::min(nBytes, m_nPending);
    std::memcpy(pBuffer, m_pending.data() + (RANDOM_CHUNK_BYTES - m_nPending), nFromPending);
    m_nPending -= nFromPending;
    pBuffer += nFromPending;
    nBytes -= nFromPending;

    const std::size_t nWholeChunks = nBytes / RANDOM_CHUNK_BYTES;
    m_pKernel->pfnNextChunks(m_lanes, pBuffer, nWholeChunks);
    pBuffer += nWholeChunks * RANDOM_CHUNK_BYTES;
    nBytes -= nWholeChunks * RANDOM_CHUNK_BYTES;
    if (nBytes != 0) {
        m_pKernel->pfnNextChunks(m_lanes, m_pending.data(), 1);
        std::memcpy(pBuffer, m_pending.data(), nBytes);
        m_nPending = RANDOM_CHUNK_BYTES - nBytes;
    }
}

void CRandomStream::Skip(std::size_t nBytes) {
    const std::size_t nFromPending = std::min(nBytes, m_nPending);
    m_nPending -= nFromPending;
    nBytes -= nFromPending;
    ExtrasOf(*m_pKernel).pfnSkipChunks(m_lanes, nBytes / RANDOM_CHUNK_BYTES);
    nBytes %= RANDOM_CHUNK_BYTES;
    if (nBytes != 0) {
        m_pKernel->pfnNextChunks(m_lanes, m_pending.data(), 1);
        m_nPending = RANDOM_CHUNK_BYTES - nBytes;
    }
}

bool CRandomStream::FillsSideBySide() const {
    return ExtrasOf(*m_pKernel).pfnFillSideBySide != nullptr;
}

void CRandomStream::FillSideBySide(std::span<CRandomStream> parts, uint8_t* pBuffer,
                                   std::size_t nBytesEach) {
    // Side by side only where every part starts on a whole step of one kernel that can.
    const auto takesSideBySide = [&](const CRandomStream& part) {
        return part.m_nPending == 0 && part.m_pKernel == parts.front().m_pKernel;
    };
    const auto pfnSideBySide =
        parts.empty() ? nullptr : ExtrasOf(*parts.front().m_pKernel).pfnFillSideBySide;
    if (pfnSideBySide == nullptr || nBytesEach % RANDOM_CHUNK_BYTES != 0 ||
        !std::all_of(parts.begin(), parts.end(), takesSideBySide)) {
        for (CRandomStream& part : parts) {
            part.Fill(pBuffer, nBytesEach);
            pBuffer += nBytesEach;
        }
        return;
    }
    std::array<RandomLanes*, SIDE_BY_SIDE_MAX> lanes{};
    while (!parts.empty()) {
        const std::size_t nGroup = std::min(parts.size(), SIDE_BY_SIDE_MAX);
        for (std::size_t n = 0; n < nGroup; ++n) {
            lanes[n] = &parts[n].m_lanes;
        }
        pfnSideBySide(lanes.data(), nGroup, pBuffer, nBytesEach / RANDOM_CHUNK_BYTES);
        pBuffer += nGroup * nBytesEach;
        parts = parts.subspan(nGroup);
    }
}
