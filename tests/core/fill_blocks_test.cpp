/*
 * Checks the blocks a fill is made of, and then the tally that sums up what was found where they
 * were expected. A block depends on nothing but its seed and index, so the first tests can make
 * the same one with different kernels and hold it against fixed hashes and a plain scalar
 * reference. The classifying test hands in damaged, displaced and foreign blocks and checks the
 * verdict on each. The tally tests use no block data: they feed in hand-written verdicts, and
 * since no position is passed along, the order and counts of the calls alone decide the offsets
 * expected.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/fill_blocks.h"
#include "core/fill_tally.h"

namespace {

using Block = std::vector<uint8_t>;

Block Made(const CFillBlocks& blocks, uint64_t qwIndex) {
    Block block(FILL_BLOCK_SIZE);
    blocks.Make(qwIndex, block.data(), 1);
    return block;
}

// The xor comes before the multiply, which is what makes this FNV-1a and not FNV-1; swapping them
// would change the pinned hashes. The product wraps modulo 2^64.
uint64_t Fnv1a64(const uint8_t* pBytes, std::size_t nBytes) {
    uint64_t qwHash = 0xCBF29CE484222325ULL;
    for (std::size_t n = 0; n < nBytes; ++n) {
        qwHash = (qwHash ^ pBytes[n]) * 0x100000001B3ULL;
    }
    return qwHash;
}

// The blocks' words one at a time, written from their definition, not from the kernels.
uint32_t ReferenceWord(uint32_t dwKey0, uint32_t dwKey1, uint32_t nWord) {
    // The word depends only on the key and its own number, never on the word before it, so words
    // can be made in any order. The arithmetic wraps modulo 2^32.
    uint32_t x = dwKey0 + nWord * 0x9E3779B9U;
    x ^= x >> 16;
    x *= 0x7FEB352DU;
    x ^= x >> 15;
    x *= 0x846CA68BU;
    x ^= x >> 16;
    return x + dwKey1;
}

// Each step can be undone (xor with a right shift, multiplication by an odd number), so different
// inputs never give the same output. The header and key checks below lean on that.
uint64_t Mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

void PutLittle(Block& block, std::size_t nAt, uint64_t qwValue, int nBytes) {
    for (int n = 0; n < nBytes; ++n) {
        // Shifting instead of copying memory puts the lowest byte first on any host: 0x0102 in two
        // bytes becomes 02 01. nBytes may be 8 at most, and the caller must leave room after nAt.
        block[nAt + static_cast<std::size_t>(n)] = static_cast<uint8_t>(qwValue >> (8 * n));
    }
}

// A whole block from its definition: the header (magic, identity, index, check), then word n
// of the counter hash at byte 4 n, little-endian, from word 8 on.
Block ReferenceBlock(uint64_t qwSeed, uint64_t qwIndex) {
    Block block(FILL_BLOCK_SIZE);
    const uint64_t qwIdentity = Mix64(qwSeed ^ 0x5641E7012F1D3C4BULL);
    const uint64_t qwBodyKey = Mix64(qwSeed + 0x9E3779B97F4A7C15ULL);
    const uint64_t qwKey = Mix64(qwBodyKey ^ Mix64(qwIndex + 0x632BE59BD9B4E019ULL));
    // The hash runs over the whole block from word 0, and the header then overwrites words 0 to 7.
    // The body therefore starts with counter 8, not 0.
    for (uint32_t n = 0; n < FILL_BLOCK_SIZE / 4; ++n) {
        PutLittle(
            block, 4 * n,
            ReferenceWord(static_cast<uint32_t>(qwKey), static_cast<uint32_t>(qwKey >> 32), n), 4);
    }
    const char szMagic[] = "VNTRFILL";
    // Eight bytes leave out the string's terminating null, which would otherwise land in the
    // identity.
    std::memcpy(block.data(), szMagic, 8);
    const uint64_t qwMagic = 0x4C4C494652544E56ULL;  // the magic's bytes, little-endian
    PutLittle(block, 8, qwIdentity, 8);
    PutLittle(block, 16, qwIndex, 8);
    // The check ties the index to the identity: with one identity, two different indexes never
    // share a check, so an altered index cannot pass with the old one.
    PutLittle(block, 24, Mix64(qwIdentity ^ Mix64(qwIndex ^ qwMagic)), 8);
    return block;
}

// Pinned: these bytes are what every fill ever made holds, on every machine, so that a medium
// filled on one can be checked on another. They must never change.
struct PinnedBlock {
    uint64_t qwSeed;
    uint64_t qwIndex;
    uint64_t qwHash;  // FNV-1a of the whole block
};
// The last row takes both inputs to large values: its seed is 2^64 - 1, so the addition in the
// body key wraps, and its index 2^40 does not fit in 32 bits.
constexpr PinnedBlock PINNED[] = {
    {0, 0, 1087688188722806082ULL},
    {42, 0, 7217885274794169789ULL},
    {42, 1, 17472556612652490216ULL},
    {42, 123456789, 18243845022690940289ULL},
    {18446744073709551615ULL, 1ULL << 40, 16852095353158590288ULL},
};

// Catches what the comparison with ReferenceBlock cannot: a change made alike to the kernels and
// to the reference would still agree there, but not with these hashes.
TEST(FillBlocksTest, EveryKernelMakesThePinnedBytes) {
    for (const FillKernel& kernel : FillKernelsHere()) {
        SCOPED_TRACE(kernel.pszInstructionSet);
        for (const PinnedBlock& pinned : PINNED) {
            const CFillBlocks blocks(pinned.qwSeed, kernel);
            const Block block = Made(blocks, pinned.qwIndex);
            EXPECT_EQ(Fnv1a64(block.data(), block.size()), pinned.qwHash)
                << "seed " << pinned.qwSeed << " index " << pinned.qwIndex;
        }
    }
}

TEST(FillBlocksTest, EveryKernelMakesTheBlocksAsDefined) {
    for (const FillKernel& kernel : FillKernelsHere()) {
        SCOPED_TRACE(kernel.pszInstructionSet);
        for (const PinnedBlock& pinned : PINNED) {
            const CFillBlocks blocks(pinned.qwSeed, kernel);
            EXPECT_EQ(Made(blocks, pinned.qwIndex), ReferenceBlock(pinned.qwSeed, pinned.qwIndex))
                << "seed " << pinned.qwSeed << " index " << pinned.qwIndex;
        }
    }
    // Starts at a value other than 77, so the comparison below proves that HeaderIndex wrote the
    // index.
    uint64_t qwNamed = 0;
    const Block block = Made(CFillBlocks(42), 77);
    ASSERT_TRUE(CFillBlocks(42).HeaderIndex(block.data(), qwNamed));
    EXPECT_EQ(qwNamed, 77u);
}

TEST(FillBlocksTest, HeaderIsRefusedWhenAnyOfItIsWrong) {
    const CFillBlocks blocks(42);
    const Block block = Made(blocks, 5);
    for (std::size_t nByte = 0; nByte < FILL_HEADER_SIZE; ++nByte) {
        Block changed = block;
        // An xor with a nonzero mask always changes the byte, so no round passes an intact header
        // by chance.
        changed[nByte] ^= 0x10;
        uint64_t qwIndex = 0;
        EXPECT_FALSE(blocks.HeaderIndex(changed.data(), qwIndex)) << "byte " << nByte;
    }
    uint64_t qwIndex = 0;
    // The header is intact but carries the identity of seed 42, which seed 43 must refuse.
    EXPECT_FALSE(CFillBlocks(43).HeaderIndex(block.data(), qwIndex));
}

TEST(FillBlocksTest, NoTwoBlocksAlikeAcrossIndexesAndSeeds) {
    std::set<Block> seen;
    for (const uint64_t qwSeed : {1ULL, 2ULL}) {
        const CFillBlocks blocks(qwSeed);
        for (uint64_t n = 0; n < 512; ++n) {
            Block body = Made(blocks, n);
            // The header holds the index and the identity, which would make any two blocks differ.
            // Only without it does the set compare the hashed bodies.
            body.erase(body.begin(), body.begin() + FILL_HEADER_SIZE);
            EXPECT_TRUE(seen.insert(body).second) << "seed " << qwSeed << " block " << n;
        }
    }
}

TEST(FillBlocksTest, MadeTogetherOrAloneTheSame) {
    const CFillBlocks blocks(9);
    Block together(FILL_BLOCK_SIZE * 5);
    blocks.Make(1000, together.data(), 5);
    for (uint64_t n = 0; n < 5; ++n) {
        EXPECT_EQ(Block(together.begin() + static_cast<long>(n * FILL_BLOCK_SIZE),
                        together.begin() + static_cast<long>((n + 1) * FILL_BLOCK_SIZE)),
                  Made(blocks, 1000 + n));
    }
}

// Flips nBits bits of the body, spread out.
Block Flipped(Block block, unsigned nBits) {
    for (unsigned n = 0; n < nBits; ++n) {
        // Steps of 61 bits never hit the same bit twice, so exactly nBits bits differ. For n = 1
        // it is bit 61 of the body: byte 7, bit 5. The last step must still fall inside the block.
        const std::size_t nBit = FILL_HEADER_SIZE * 8 + n * 61;
        block[nBit / 8] ^= static_cast<uint8_t>(1u << (nBit % 8));
    }
    return block;
}

TEST(FillBlocksTest, ClassifiesWhatCameBack) {
    const CFillBlocks blocks(42);
    const uint64_t qwHere = 1000;
    const Block right = Made(blocks, qwHere);
    Block headerOnly = Made(blocks, 3);
    // Leaves a valid header for index 3 over an empty body, to show that a header alone does not
    // make a block Aliased.
    std::memset(headerOnly.data() + FILL_HEADER_SIZE, 0, FILL_BLOCK_SIZE - FILL_HEADER_SIZE);
    Block headerFlipped = right;
    // Byte 17 is the second byte of the index, so 1000 (0x03E8) turns into 744 (0x02E8). The block
    // must still count as Changed, not as one belonging elsewhere.
    headerFlipped[17] ^= 1;
    struct Case {
        const char* pszWhat;
        Block block;
        BlockClass kind;
        // A block index, compared only for Aliased cases; the others leave it 0.
        uint64_t qwBelongsAt;
    } cases[] = {
        {"as written", right, BlockClass::Good, 0},
        {"one bit flipped", Flipped(right, 1), BlockClass::Changed, 0},
        {"a bit in the header flipped", headerFlipped, BlockClass::Changed, 0},
        {"as many bits as still count as a few", Flipped(right, CHANGED_BITS_AT_MOST),
         BlockClass::Changed, 0},
        {"one bit more", Flipped(right, CHANGED_BITS_AT_MOST + 1), BlockClass::Corrupted, 0},
        {"zeros", Block(FILL_BLOCK_SIZE, 0), BlockClass::Corrupted, 0},
        {"ones", Block(FILL_BLOCK_SIZE, 0xFF), BlockClass::Corrupted, 0},
        {"the block of index 7", Made(blocks, 7), BlockClass::Aliased, 7},
        {"the block of index 7 with a bit flipped", Flipped(Made(blocks, 7), 1),
         BlockClass::Aliased, 7},
        {"a far block", Made(blocks, 1ULL << 33), BlockClass::Aliased, 1ULL << 33},
        {"another fill's block of this index", Made(CFillBlocks(43), qwHere), BlockClass::Corrupted,
         0},
        {"another block's header over zeros", headerOnly, BlockClass::Corrupted, 0},
    };
    // Shared by all cases without being cleared, so a verdict must not depend on what an earlier
    // call left in it.
    Block scratch(FILL_BLOCK_SIZE);
    for (const Case& c : cases) {
        const BlockVerdict verdict = blocks.Classify(qwHere, c.block.data(), scratch.data());
        EXPECT_EQ(verdict.kind, c.kind) << c.pszWhat;
        if (c.kind == BlockClass::Aliased) {
            EXPECT_EQ(verdict.qwBelongsAt, c.qwBelongsAt) << c.pszWhat;
        }
    }
}

TEST(FillTallyTest, EveryByteInOneClassAndBadNeighboursInOneRange) {
    FillTally tally;
    tally.Add({BlockClass::Good, 0}, 10);
    tally.Add({BlockClass::Changed, 0});
    tally.Add({BlockClass::Corrupted, 0}, 2);
    tally.Add({BlockClass::Corrupted, 0});
    tally.Add({BlockClass::Good, 0}, 3);
    // A medium that folds: block 17 holds 1, 18 holds 2, then a jump: 19 holds 9.
    tally.Add({BlockClass::Aliased, 1});
    // Home 2 follows home 1 just as block 18 follows 17, so both share a range. Home 9 breaks that
    // step, so block 19 opens a new range although its class is the same.
    tally.Add({BlockClass::Aliased, 2});
    tally.Add({BlockClass::Aliased, 9});
    tally.Add({BlockClass::Missing, 0}, 4);
    tally.Add({BlockClass::Unreadable, 0});

    EXPECT_EQ(tally.Counted(), 25 * FILL_BLOCK_SIZE);
    EXPECT_EQ(tally.bytes[static_cast<int>(BlockClass::Good)], 13 * FILL_BLOCK_SIZE);
    // The prefix ends at the first bad block; the three good blocks at 14 to 16 count as Good but
    // not as usable.
    EXPECT_EQ(tally.UsablePrefix(), 10 * FILL_BLOCK_SIZE);
    EXPECT_EQ(tally.firstBadOffset, 10 * FILL_BLOCK_SIZE);
    struct Want {
        // Positions and lengths are in blocks here, while the tally's ranges are in bytes, hence
        // the multiplications below.
        uint64_t qwBlock, nBlocks;
        BlockClass kind;
        uint64_t qwBelongsBlock;
    } const wanted[] = {
        {10, 1, BlockClass::Changed, 0}, {11, 3, BlockClass::Corrupted, 0},
        {17, 2, BlockClass::Aliased, 1}, {19, 1, BlockClass::Aliased, 9},
        {20, 4, BlockClass::Missing, 0}, {24, 1, BlockClass::Unreadable, 0},
    };
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same n.
    ASSERT_EQ(tally.ranges.size(), std::size(wanted));
    EXPECT_EQ(tally.qwRangeCount, std::size(wanted));
    for (std::size_t n = 0; n < std::size(wanted); ++n) {
        EXPECT_EQ(tally.ranges[n].qwOffset, wanted[n].qwBlock * FILL_BLOCK_SIZE) << n;
        EXPECT_EQ(tally.ranges[n].qwBytes, wanted[n].nBlocks * FILL_BLOCK_SIZE) << n;
        EXPECT_EQ(tally.ranges[n].kind, wanted[n].kind) << n;
        EXPECT_EQ(tally.ranges[n].qwBelongsAt, wanted[n].qwBelongsBlock * FILL_BLOCK_SIZE) << n;
    }
}

TEST(FillTallyTest, KeepsTheFirstRangesAndCountsThemAll) {
    FillTally tally;
    for (std::size_t n = 0; n < BAD_RANGES_KEPT + 500; ++n) {
        // The good block in between keeps the corrupted ones from merging, so each round opens a
        // new range, with round n's bad block at 2n + 1.
        tally.Add({BlockClass::Good, 0});
        tally.Add({BlockClass::Corrupted, 0});
    }
    // The newest range grows past the list's end without a new entry.
    tally.Add({BlockClass::Corrupted, 0}, 5);
    EXPECT_EQ(tally.ranges.size(), BAD_RANGES_KEPT);
    EXPECT_EQ(tally.qwRangeCount, BAD_RANGES_KEPT + 500);
    // The last range kept comes from round BAD_RANGES_KEPT - 1, whose bad block is 2 *
    // (BAD_RANGES_KEPT - 1) + 1.
    EXPECT_EQ(tally.ranges.back().qwOffset, (2 * BAD_RANGES_KEPT - 1) * FILL_BLOCK_SIZE);
    // One block from the last round plus the five added after it: the newest range keeps growing
    // here though the list no longer takes it.
    EXPECT_EQ(tally.lastRange.qwBytes, 6 * FILL_BLOCK_SIZE);
    EXPECT_EQ(tally.Counted(), (2 * (BAD_RANGES_KEPT + 500) + 5) * FILL_BLOCK_SIZE);
}

TEST(FillTallyTest, AllGoodHasNoBadOffset) {
    FillTally tally;
    tally.Add({BlockClass::Good, 0}, 100);
    EXPECT_TRUE(tally.AllGood());
    EXPECT_EQ(tally.UsablePrefix(), 100 * FILL_BLOCK_SIZE);
    EXPECT_FALSE(tally.firstBadOffset);
}

}  // namespace
