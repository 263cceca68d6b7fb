/*
 * Checks that CContentCheck finds where content departs from zeros or from a seed's random stream,
 * and that CheckFromSource tells apart the ways in which reading can end. The expected streams
 * come from CRandomStream, and the tests then flip bytes or change the seed to make differences. A
 * scripted source stands in for a file or pipe, so that its end, a failure or a raised flag comes
 * at a known byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <utility>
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
    // The last piece is cut to what is left, and empty content makes no call at all.
    for (std::size_t nAt = 0; nAt < bytes.size(); nAt += nPiece) {
        check.Check(bytes.data() + nAt, std::min(nPiece, bytes.size() - nAt));
    }
}

// Ten whole blocks and a tail of 123 bytes make eleven blocks, so the partial last block is
// covered too.
constexpr std::size_t LENGTH = 10 * CREATE_BLOCK_SIZE + 123;
// Pieces of 7 bytes end inside blocks, so the check has to carry its position, and whether the
// current block was already counted, from one call to the next.
const std::size_t PIECES[] = {1 << 20, CREATE_BLOCK_SIZE, 1000, 7};

struct Flip {
    std::vector<std::size_t> offsets;
    // Not compared when offsets is empty, because then no first difference is expected.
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
                    // An XOR with a nonzero mask changes the byte whatever its value was, so each
                    // listed offset really differs.
                    bytes[nOffset] ^= 0x10;
                }
                CContentCheck check = bStream ? CContentCheck(SeedFromNumber(42)) : CContentCheck();
                CheckInPieces(check, bytes, nPiece);
                SCOPED_TRACE(testing::Message()
                             << (bStream ? "stream" : "zeros") << ", pieces of " << nPiece << ", "
                             << flip.offsets.size() << " flipped, first " << flip.nFirst);
                // The count reaches the full length even with flipped bytes, so checking must go
                // on past the first difference.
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
    // All eleven blocks differ, the short tail included.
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

// A source that hands out its bytes in pieces, then ends, fails or raises a flag there.
class CScriptedSource final : public IContentSource {
public:
    CScriptedSource(std::vector<uint8_t> bytes, std::size_t nPiece)
        : m_bytes(std::move(bytes)), m_nPiece(nPiece) {}

    std::error_code failure;             // given once the bytes are out, if set
    std::atomic<bool>* pFlag = nullptr;  // raised once the bytes are out, if set

    std::error_code Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
        // The smallest of the caller's room, the piece size and the bytes left is handed out. It
        // becomes 0 once all bytes are out, and the ending set by the test is given only then.
        nRead = std::min({nBytes, m_nPiece, m_bytes.size() - m_nAt});
        std::copy_n(m_bytes.data() + m_nAt, nRead, static_cast<uint8_t*>(pBuffer));
        m_nAt += nRead;
        // The flag is looked at before failure, so a source with both set ends as interrupted.
        if (nRead == 0 && pFlag) {
            pFlag->store(true);
            return std::make_error_code(std::errc::interrupted);
        }
        // A read of 0 bytes without an error is the plain end of the source.
        return nRead == 0 ? failure : std::error_code();
    }

private:
    std::vector<uint8_t> m_bytes;
    std::size_t m_nPiece;
    std::size_t m_nAt = 0;
};

// The end of the source before the total is a short file or stream, told apart from a failed
// read and from the signal; progress is counted in bytes checked.
TEST(CheckFromSource, TellsAShortSourceFromAFailedReadAndTheSignal) {
    const std::vector<uint8_t> bytes = StreamOf(4, 3 * CREATE_BLOCK_SIZE + 5);
    // Shared by all the blocks below and never lowered again, so the block that raises it has to
    // stay last.
    std::atomic<bool> bFlag{false};
    std::vector<uint64_t> progress;
    const auto onProgress = [&](uint64_t qwDone) { progress.push_back(qwDone); };
    {
        CScriptedSource source(bytes, 40000);
        CContentCheck check(SeedFromNumber(4));
        const ContentRead read = CheckFromSource(source, bytes.size(), check, bFlag, onProgress);
        EXPECT_EQ(read.end, ContentEnd::Whole);
        EXPECT_EQ(check.BytesChecked(), bytes.size());
        EXPECT_EQ(check.FirstDifference(), std::nullopt);
        // Each read reports the running total, not its own size. The numbers hold only if
        // CheckFromSource offers room for at least 40000 bytes per read. The later blocks add to
        // the same list, so it is compared only here.
        EXPECT_EQ(progress, (std::vector<uint64_t>{40000, 80000, bytes.size()}));
    }
    {
        CScriptedSource source(bytes, 1 << 20);
        CContentCheck check(SeedFromNumber(4));
        // Asking for one byte more than the source has forces another read after the last byte,
        // and that read brings the scripted ending.
        const ContentRead read =
            CheckFromSource(source, bytes.size() + 1, check, bFlag, onProgress);
        EXPECT_EQ(read.end, ContentEnd::Short);
        EXPECT_EQ(check.BytesChecked(), bytes.size());
    }
    {
        CScriptedSource source(bytes, 1 << 20);
        source.failure = std::make_error_code(std::errc::io_error);
        CContentCheck check(SeedFromNumber(4));
        const ContentRead read =
            CheckFromSource(source, bytes.size() + 1, check, bFlag, onProgress);
        EXPECT_EQ(read.end, ContentEnd::Failed);
        EXPECT_EQ(read.error, std::errc::io_error);
    }
    {
        CScriptedSource source(bytes, 1 << 20);
        source.pFlag = &bFlag;
        CContentCheck check(SeedFromNumber(4));
        const ContentRead read =
            CheckFromSource(source, bytes.size() + 1, check, bFlag, onProgress);
        EXPECT_EQ(read.end, ContentEnd::Interrupted);
        // The bytes read before the signal still count as checked.
        EXPECT_EQ(check.BytesChecked(), bytes.size());
        // Raised before a read: nothing more is read.
        CScriptedSource more(bytes, 1 << 20);
        CContentCheck fresh(SeedFromNumber(4));
        // The flag is still up from the run above. This source has every byte asked for, so only
        // the flag can keep the result from being Whole.
        EXPECT_EQ(CheckFromSource(more, bytes.size(), fresh, bFlag, onProgress).end,
                  ContentEnd::Interrupted);
        EXPECT_EQ(fresh.BytesChecked(), 0u);
    }
}

}  // namespace
