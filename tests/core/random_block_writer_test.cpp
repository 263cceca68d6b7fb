#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "core/random_block_writer.h"
#include "core/random_stream.h"
#include "tests/core/fakes.h"

namespace {

const std::string PATH = "/data/blocks";
const std::error_code NO_SPACE = std::make_error_code(std::errc::no_space_on_device);

RandomSeed TestSeed() {
    RandomSeed seed{};
    for (std::size_t n = 0; n < seed.size(); ++n) {
        seed[n] = 0xA5A5A5A55A5A5A5AULL ^ (n * 0x9E3779B97F4A7C15ULL);
    }
    return seed;
}

// The stream's bytes from qwOffset on, as one thread taking it in order would see them.
std::vector<uint8_t> StreamBytes(uint64_t qwOffset, std::size_t nBytes) {
    CRandomStream stream(TestSeed());
    std::vector<uint8_t> skipped(CREATE_BLOCK_SIZE);
    for (uint64_t qwLeft = qwOffset; qwLeft != 0;) {
        const std::size_t nTake =
            static_cast<std::size_t>(std::min<uint64_t>(qwLeft, skipped.size()));
        stream.Fill(skipped.data(), nTake);
        qwLeft -= nTake;
    }
    std::vector<uint8_t> bytes(nBytes);
    stream.Fill(bytes.data(), nBytes);
    return bytes;
}

std::vector<std::string> BlockWrites(uint64_t qwCount) {
    return std::vector<std::string>(qwCount, "write 32768");
}

// One run of WriteRandomBlocks on a fake file, and what it left behind.
struct BlocksRun {
    CFakeDisk disk;
    CRandomStream stream{TestSeed()};
    uint64_t nSteps = 0;
    std::set<std::thread::id> steppers;
    uint64_t nThrowAtStep = 0;  // 0: never

    CFakeFileSystem fileSystem{disk};
    std::unique_ptr<IFile> pFile;

    RandomBlocksWritten Run(uint64_t qwBlocks, unsigned nThreads) {
        pFile = fileSystem.CreateNew(PATH).pFile;
        disk.calls.clear();
        return WriteRandomBlocks(
            *pFile, stream, qwBlocks,
            [this] {
                steppers.insert(std::this_thread::get_id());
                if (++nSteps == nThrowAtStep) {
                    throw std::bad_alloc();
                }
            },
            nThreads);
    }

    // Where the stream stands now, as the next bytes it gives.
    std::vector<uint8_t> Next(std::size_t nBytes) {
        std::vector<uint8_t> bytes(nBytes);
        stream.Fill(bytes.data(), nBytes);
        return bytes;
    }
};

class RandomBlockWriterTest : public testing::TestWithParam<unsigned> {};

// Counts below, at and across the batch a thread takes per turn.
TEST_P(RandomBlockWriterTest, WritesTheStreamInOrderOneBlockAWriteAndStepsOnTheCallersThread) {
    for (uint64_t qwBlocks : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 67u}) {
        SCOPED_TRACE(qwBlocks);
        BlocksRun run;
        const RandomBlocksWritten written = run.Run(qwBlocks, GetParam());

        EXPECT_EQ(written.qwBlocks, qwBlocks);
        EXPECT_FALSE(written.error);
        EXPECT_EQ(run.disk.calls, BlockWrites(qwBlocks));
        EXPECT_EQ(run.disk.files[PATH], StreamBytes(0, qwBlocks * CREATE_BLOCK_SIZE));
        EXPECT_EQ(run.nSteps, qwBlocks);
        if (qwBlocks != 0) {
            EXPECT_EQ(run.steppers, std::set<std::thread::id>{std::this_thread::get_id()});
        }
        // The tail goes on from the last block.
        EXPECT_EQ(run.Next(100), StreamBytes(qwBlocks * CREATE_BLOCK_SIZE, 100));
    }
}

// A failure in either thread's batch, at its start, middle and end: nothing is written after
// it, and the stream stands just after the failed block, as for one thread.
TEST_P(RandomBlockWriterTest, AFailedWriteEndsTheRunWithTheStreamJustAfterTheFailedBlock) {
    for (uint64_t qwFailing : {0u, 2u, 3u, 4u, 6u, 7u, 40u}) {
        SCOPED_TRACE(qwFailing);
        BlocksRun run;
        run.disk.writeErrors.assign(qwFailing, std::error_code{});
        run.disk.writeErrors.push_back(NO_SPACE);
        const RandomBlocksWritten written = run.Run(67, GetParam());

        EXPECT_EQ(written.qwBlocks, qwFailing);
        EXPECT_EQ(written.error, NO_SPACE);
        EXPECT_EQ(run.disk.calls, BlockWrites(qwFailing + 1));
        EXPECT_EQ(run.disk.files[PATH], StreamBytes(0, qwFailing * CREATE_BLOCK_SIZE));
        EXPECT_EQ(run.nSteps, qwFailing);
        EXPECT_EQ(run.Next(100), StreamBytes((qwFailing + 1) * CREATE_BLOCK_SIZE, 100));
    }
}

TEST_P(RandomBlockWriterTest, AnExceptionFromAWriteLeavesWithNoFurtherWrite) {
    for (std::size_t nThrowing : {0u, 5u, 13u}) {
        SCOPED_TRACE(nThrowing);
        BlocksRun run;
        run.disk.bThrowOnWrite = true;
        run.disk.nWritesBeforeThrow = nThrowing;
        EXPECT_THROW(run.Run(67, GetParam()), std::bad_alloc);
        EXPECT_EQ(run.disk.calls, BlockWrites(nThrowing + 1));
        EXPECT_EQ(run.nSteps, nThrowing);
    }
}

TEST_P(RandomBlockWriterTest, AnExceptionFromAStepLeavesOnceTheOtherThreadHasStopped) {
    BlocksRun run;
    run.nThrowAtStep = 10;
    EXPECT_THROW(run.Run(67, GetParam()), std::bad_alloc);
    EXPECT_EQ(run.nSteps, 10u);
    // At most the batch in flight follows the step that threw.
    EXPECT_LE(run.disk.calls.size(), 10u + 4u + 4u);
}

INSTANTIATE_TEST_SUITE_P(Threads, RandomBlockWriterTest, testing::Values(1u, 2u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return std::to_string(info.param) + "Threads";
                         });

// Without this, a regression to one thread would pass every test above.
TEST(RandomBlockWriterThreadsTest, TwoThreadsShareTheWritesAndOneWritesAlone) {
    for (unsigned nThreads : {1u, 2u}) {
        BlocksRun run;
        run.Run(64, nThreads);
        EXPECT_EQ(run.disk.writers.size(), nThreads);
    }
}

}  // namespace
