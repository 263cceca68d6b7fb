// The content of a whole-medium fill: 4,096-byte blocks, each of which knows where it belongs.
// A block begins with a header (a magic, the run's identity, the block's index on the medium,
// a check of those) and goes on with words of a counter-based generator keyed by the seed and
// the index, so any block can be made or checked alone, in any order, on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t FILL_BLOCK_SIZE = 4096;
inline constexpr std::size_t FILL_HEADER_SIZE = 32;

// What a block read back turned out to be. Unreadable and Missing are the reader's findings;
// the content decides among the others.
enum class BlockClass { Good, Changed, Corrupted, Aliased, Unreadable, Missing };
inline constexpr std::size_t BLOCK_CLASS_COUNT = 6;

// Up to this many differing bits, a block is the right one with a few bits changed.
inline constexpr unsigned CHANGED_BITS_AT_MOST = 64;

struct BlockVerdict {
    BlockClass kind = BlockClass::Good;
    uint64_t qwBelongsAt = 0;  // Aliased: the index whose block this is
};

// One way of making the blocks' words; every kernel gives the same bytes.
struct FillKernel {
    const char* pszInstructionSet;  // "AVX-512", "AVX2", "x86-64", "aarch64" or "portable"
    void (*pfnWords)(uint32_t dwKey0, uint32_t dwKey1, uint8_t* pBlock);
};

// The kernels this processor can run, fastest first. Never empty.
std::span<const FillKernel> FillKernelsHere();

class CFillBlocks {
public:
    explicit CFillBlocks(uint64_t qwSeed);
    CFillBlocks(uint64_t qwSeed, const FillKernel& kernel);

    uint64_t Identity() const { return m_qwIdentity; }

    // nBlocks blocks from index qwFirst on, one after another at pBlocks.
    void Make(uint64_t qwFirst, uint8_t* pBlocks, std::size_t nBlocks) const;

    // What the block read back at index qwIndex is. pScratch holds FILL_BLOCK_SIZE bytes.
    BlockVerdict Classify(uint64_t qwIndex, const uint8_t* pBlock, uint8_t* pScratch) const;

    // The index a block's header names, when the header is one of this run's and sound.
    bool HeaderIndex(const uint8_t* pBlock, uint64_t& qwIndex) const;

private:
    const FillKernel* m_pKernel;
    uint64_t m_qwIdentity;
    uint64_t m_qwBodyKey;
};

// The bits that differ between two blocks.
unsigned DifferingBits(const uint8_t* pLeft, const uint8_t* pRight);
