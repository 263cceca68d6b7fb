/*
 * Generates fill blocks from a seed and judges blocks read back by generating the expected bytes
 * again, so no copy of the fill is needed. Make derives a key from the block's index, has the
 * kernel write the whole block's words, then lays the header over the front. Classify calls Make
 * for the expected index, and again for the index a sound header names when the content does not
 * fit.
 */
#include "core/fill_blocks.h"
#include "core/kernel_choice.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr std::array<uint8_t, 8> MAGIC = {'V', 'N', 'T', 'R', 'F', 'I', 'L', 'L'};
constexpr std::size_t WORDS_PER_BLOCK = FILL_BLOCK_SIZE / sizeof(uint32_t);
constexpr uint32_t WEYL_STEP = 0x9E3779B9U;

// SplitMix64's finaliser: a bijection that spreads every input bit over the output.
constexpr uint64_t Mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint64_t LoadLittle64(const uint8_t* p) {
    uint64_t qw = 0;
    // Starting at p[7] leaves p[0] in the lowest byte on any machine: bytes 02 01 followed by
    // zeros load as 0x0102.
    for (int n = 7; n >= 0; --n) {
        qw = (qw << 8) | p[n];
    }
    return qw;
}

void StoreLittle64(uint8_t* p, uint64_t qw) {
    for (int n = 0; n < 8; ++n) {
        p[n] = static_cast<uint8_t>(qw >> (8 * n));
    }
}

uint64_t HeaderCheck(uint64_t qwIdentity, uint64_t qwIndex) {
    return Mix64(qwIdentity ^ Mix64(qwIndex ^ LoadLittle64(MAGIC.data())));
}

// Word n of a block is lowbias32(key0 + n * WEYL_STEP) + key1, little-endian at byte 4 n: a
// counter hash, so the lanes of a vector need nothing from each other.
template <typename Words>
__attribute__((always_inline)) inline void MakeWords(uint32_t dwKey0, uint32_t dwKey1,
                                                     uint8_t* pBlock) {
    constexpr std::size_t L = sizeof(Words) / sizeof(uint32_t);
    Words counter;
    for (std::size_t n = 0; n < L; ++n) {
        // With four lanes the counters start at key0 plus 0, 1, 2 and 3 steps, and adding a stride
        // of four steps gives words 4 to 7. Sums wrap modulo 2^32.
        counter[n] = dwKey0 + static_cast<uint32_t>(n) * WEYL_STEP;
    }
    const uint32_t dwStride = static_cast<uint32_t>(L) * WEYL_STEP;
    // The lane count must divide the block's 1,024 words, or the last copy would run past its end:
    // 4 lanes take 256 rounds, 16 take 64.
    for (std::size_t nWord = 0; nWord < WORDS_PER_BLOCK; nWord += L) {
        Words x = counter;
        x ^= x >> 16;
        x *= 0x7FEB352DU;
        x ^= x >> 15;
        x *= 0x846CA68BU;
        x ^= x >> 16;
        x += dwKey1;
        if constexpr (std::endian::native == std::endian::big) {
            for (std::size_t n = 0; n < L; ++n) {
                x[n] = __builtin_bswap32(x[n]);
            }
        }
        std::memcpy(pBlock + nWord * sizeof(uint32_t), &x, sizeof(Words));
        counter += dwStride;
    }
}

using Words4 = uint32_t __attribute__((vector_size(16)));

void WordsBaseline(uint32_t dwKey0, uint32_t dwKey1, uint8_t* pBlock) {
    MakeWords<Words4>(dwKey0, dwKey1, pBlock);
}

#if defined(__x86_64__)
using Words8 = uint32_t __attribute__((vector_size(32)));
using Words16 = uint32_t __attribute__((vector_size(64)));

// MakeWords is inlined here so that it is built for this target. ChooseKernels offers the function
// only where the processor has AVX2.
__attribute__((target("avx2"))) void WordsAvx2(uint32_t dwKey0, uint32_t dwKey1, uint8_t* pBlock) {
    MakeWords<Words8>(dwKey0, dwKey1, pBlock);
}

__attribute__((target("avx512f"))) void WordsAvx512(uint32_t dwKey0, uint32_t dwKey1,
                                                    uint8_t* pBlock) {
    MakeWords<Words16>(dwKey0, dwKey1, pBlock);
}
#endif

}  // namespace

std::span<const FillKernel> FillKernelsHere() {
#if defined(__x86_64__)
    // Built once, on the first call, and kept for the program's life, so the returned span and
    // pointers into it stay valid.
    static const auto choice = ChooseKernels<FillKernel>(WordsAvx512, WordsAvx2, WordsBaseline);
#else
    static const auto choice = ChooseKernels<FillKernel>(nullptr, nullptr, WordsBaseline);
#endif
    return choice.Kernels();
}

CFillBlocks::CFillBlocks(uint64_t qwSeed) : CFillBlocks(qwSeed, FillKernelsHere().front()) {}

// Only the kernel's address is kept, so the kernel must outlive this object. Mix64 is a bijection,
// so different seeds give different identities.
CFillBlocks::CFillBlocks(uint64_t qwSeed, const FillKernel& kernel)
    : m_pKernel(&kernel),
      m_qwIdentity(Mix64(qwSeed ^ 0x5641E7012F1D3C4BULL)),
      m_qwBodyKey(Mix64(qwSeed + 0x9E3779B97F4A7C15ULL)) {}

void CFillBlocks::Make(uint64_t qwFirst, uint8_t* pBlocks, std::size_t nBlocks) const {
    for (std::size_t n = 0; n < nBlocks; ++n) {
        const uint64_t qwIndex = qwFirst + n;
        uint8_t* pBlock = pBlocks + n * FILL_BLOCK_SIZE;
        const uint64_t qwKey = Mix64(m_qwBodyKey ^ Mix64(qwIndex + 0x632BE59BD9B4E019ULL));
        // The kernel fills all 4,096 bytes, the header's 32 included, so it must run before the
        // header is stored. The key's low half starts the counter; its high half is added to each
        // mixed word.
        m_pKernel->pfnWords(static_cast<uint32_t>(qwKey), static_cast<uint32_t>(qwKey >> 32),
                            pBlock);
        std::memcpy(pBlock, MAGIC.data(), MAGIC.size());
        StoreLittle64(pBlock + 8, m_qwIdentity);
        StoreLittle64(pBlock + 16, qwIndex);
        StoreLittle64(pBlock + 24, HeaderCheck(m_qwIdentity, qwIndex));
    }
}

bool CFillBlocks::HeaderIndex(const uint8_t* pBlock, uint64_t& qwIndex) const {
    if (std::memcmp(pBlock, MAGIC.data(), MAGIC.size()) != 0 ||
        LoadLittle64(pBlock + 8) != m_qwIdentity) {
        return false;
    }
    // Set before the check is compared, so the caller's variable may have changed even when this
    // returns false.
    qwIndex = LoadLittle64(pBlock + 16);
    return LoadLittle64(pBlock + 24) == HeaderCheck(m_qwIdentity, qwIndex);
}

BlockVerdict CFillBlocks::Classify(uint64_t qwIndex, const uint8_t* pBlock,
                                   uint8_t* pScratch) const {
    Make(qwIndex, pScratch, 1);
    if (std::memcmp(pBlock, pScratch, FILL_BLOCK_SIZE) == 0) {
        return {BlockClass::Good, 0};
    }
    // Blocks of different indexes differ in about half of their 32,768 bits, far above this limit.
    if (DifferingBits(pBlock, pScratch) <= CHANGED_BITS_AT_MOST) {
        return {BlockClass::Changed, 0};
    }
    // A sound header of this run naming another place: the block is another's, when the rest
    // of it is that block's too (a header alone could have been left by a partial write).
    uint64_t qwNamed = 0;
    if (HeaderIndex(pBlock, qwNamed) && qwNamed != qwIndex) {
        Make(qwNamed, pScratch, 1);
        if (DifferingBits(pBlock, pScratch) <= CHANGED_BITS_AT_MOST) {
            return {BlockClass::Aliased, qwNamed};
        }
    }
    return {BlockClass::Corrupted, 0};
}

unsigned DifferingBits(const uint8_t* pLeft, const uint8_t* pRight) {
    unsigned nBits = 0;
    for (std::size_t n = 0; n < FILL_BLOCK_SIZE; n += sizeof(uint64_t)) {
        uint64_t qwLeft = 0;
        uint64_t qwRight = 0;
        // Copying into words puts no alignment demand on either buffer, and byte order does not
        // affect the count.
        std::memcpy(&qwLeft, pLeft + n, sizeof qwLeft);
        std::memcpy(&qwRight, pRight + n, sizeof qwRight);
        nBits += static_cast<unsigned>(std::popcount(qwLeft ^ qwRight));
    }
    return nBits;
}
