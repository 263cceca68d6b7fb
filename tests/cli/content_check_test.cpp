#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cli/content_check.h"
#include "core/core.h"
#include "core/random_stream.h"

namespace {

std::vector<uint8_t> StreamOf(uint64_t qwSeed, std::size_t nBytes) {
    std::vector<uint8_t> bytes(nBytes);
    CRandomStream(SeedFromNumber(qwSeed)).Fill(bytes.data(), bytes.size());
    return bytes;
}

// The bytes handed over in pieces of nPiece, as reads of any size give them.
void CheckInPieces(CContentCheck& check, const std::vector<uint8_t>& bytes, std::size_t nPiece) {
    for (std::size_t nAt = 0; nAt < bytes.size(); nAt += nPiece) {
        check.Check(bytes.data() + nAt, std::min(nPiece, bytes.size() - nAt));
    }
}

constexpr std::size_t LENGTH = 10 * CREATE_BLOCK_SIZE + 123;
const std::size_t PIECES[] = {1 << 20, CREATE_BLOCK_SIZE, 1000, 7};

struct Flip {
    std::vector<std::size_t> offsets;
    std::size_t nFirst;
    uint64_t qwBlocks;
};

// Flipped bytes are found at their offset, and counted once per block they are in, wherever
// the pieces end.
const Flip FLIPS[] = {
    {{}, 0, 0},
    {{0}, 0, 1},
    {{LENGTH - 1}, LENGTH - 1, 1},
    {{CREATE_BLOCK_SIZE - 1, CREATE_BLOCK_SIZE}, CREATE_BLOCK_SIZE - 1, 2},
    {{5 * CREATE_BLOCK_SIZE + 9, 5 * CREATE_BLOCK_SIZE + 10, 5 * CREATE_BLOCK_SIZE + 32000},
     5 * CREATE_BLOCK_SIZE + 9,
     1},
    {{70000, 3, 200000}, 3, 3},
};

TEST(ContentCheck, ZerosAndStreamsAreCheckedAtEveryPieceSize) {
    for (const bool bStream : {false, true}) {
        for (const Flip& flip : FLIPS) {
            for (const std::size_t nPiece : PIECES) {
                std::vector<uint8_t> bytes =
                    bStream ? StreamOf(42, LENGTH) : std::vector<uint8_t>(LENGTH);
                for (const std::size_t nOffset : flip.offsets) {
                    bytes[nOffset] ^= 0x10;
                }
                CContentCheck check = bStream ? CContentCheck(SeedFromNumber(42)) : CContentCheck();
                CheckInPieces(check, bytes, nPiece);
                SCOPED_TRACE(testing::Message()
                             << (bStream ? "stream" : "zeros") << ", pieces of " << nPiece << ", "
                             << flip.offsets.size() << " flipped, first " << flip.nFirst);
                EXPECT_EQ(check.BytesChecked(), LENGTH);
                if (flip.offsets.empty()) {
                    EXPECT_EQ(check.FirstDifference(), std::nullopt);
                } else {
                    EXPECT_EQ(check.FirstDifference(), flip.nFirst);
                }
                EXPECT_EQ(check.DifferingBlocks(), flip.qwBlocks);
            }
        }
    }
}

TEST(ContentCheck, AnotherSeedOrContentDiffersEverywhere) {
    const std::vector<uint8_t> bytes = StreamOf(1, LENGTH);
    CContentCheck wrongSeed(SeedFromNumber(2));
    wrongSeed.Check(bytes.data(), bytes.size());
    EXPECT_EQ(wrongSeed.FirstDifference(), 0u);
    EXPECT_EQ(wrongSeed.DifferingBlocks(), 11u);

    CContentCheck zeros;
    zeros.Check(bytes.data(), bytes.size());
    EXPECT_EQ(zeros.FirstDifference(), 0u);
    EXPECT_EQ(zeros.DifferingBlocks(), 11u);

    const std::vector<uint8_t> allZero(LENGTH);
    CContentCheck stream(SeedFromNumber(1));
    stream.Check(allZero.data(), allZero.size());
    EXPECT_EQ(stream.DifferingBlocks(), 11u);
}

}  // namespace
