#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <chrono>
#include <ctime>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "core/random_block_writer.h"
#include "core/random_stream.h"
#include "tests/core/fakes.h"

// Every yield of the process passes here, so a test can tell a thread that spins on yields
// from one that sleeps: on a busy machine a yield often hands the processor to another
// process, and the spinning then hardly shows in this one's processor time.
std::atomic<uint64_t> g_nYields{0};

extern "C" int sched_yield() noexcept {
    g_nYields.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(::syscall(SYS_sched_yield));
}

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

    RandomBlocksWritten Run(uint64_t qwBlocks, unsigned nThreads,
                            HelperStart start = HelperStart::AT_ONCE) {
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
            nThreads, start);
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

// Writes that outlast any spin: every hand-over goes through a sleeping thread's wake-up, and
// one that is lost hangs the run.
TEST(RandomBlockWriterThreadsTest, WritesSlowerThanAnySpinStillTakeTurnsToTheEnd) {
    // The block that fails, in the caller's turn, in the helper's, the last; 120 for none.
    for (uint64_t qwFailing : {41u, 119u, 120u}) {
        SCOPED_TRACE(qwFailing);
        BlocksRun run;
        run.disk.writeTime = std::chrono::microseconds(1500);
        if (qwFailing != 120) {
            run.disk.writeErrors.assign(qwFailing, std::error_code{});
            run.disk.writeErrors.push_back(NO_SPACE);
        }
        const RandomBlocksWritten written = run.Run(120, 2);

        EXPECT_EQ(written.qwBlocks, qwFailing);
        EXPECT_EQ(run.disk.files[PATH], StreamBytes(0, qwFailing * CREATE_BLOCK_SIZE));
        EXPECT_EQ(run.nSteps, qwFailing);
        EXPECT_EQ(run.disk.writers.size(), 2u);
        const uint64_t qwStreamAt = std::min<uint64_t>(qwFailing + 1, 120);
        EXPECT_EQ(run.Next(100), StreamBytes(qwStreamAt * CREATE_BLOCK_SIZE, 100));
    }
}

// A thread that waits for its turn gives its processor up after a short look: what two
// threads cost the processor stays near what one does, where each write keeps its writer busy
// (a batch of four takes 160 us, far longer than the look). The bound is generous; a waiting
// thread that spins through the wait costs over half as much again.
TEST(RandomBlockWriterThreadsTest, AThreadWaitingForItsTurnGivesItsProcessorUp) {
    if (std::thread::hardware_concurrency() < 2) {
        GTEST_SKIP() << "one processor: the threads could not wait at the same time";
    }
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's bookkeeping of every hand-over outweighs the writes";
#elif defined(VANTOR_TESTS_UNDER_EMULATOR)
    GTEST_SKIP() << "under an emulator every hand-over costs far more than the writes";
#endif
    std::clock_t cpu[3] = {};
    uint64_t nYields[3] = {};
    for (unsigned nThreads : {1u, 2u}) {
        BlocksRun run;
        run.disk.bKeepData = false;
        run.disk.bBusyWrite = true;
        run.disk.writeTime = std::chrono::microseconds(40);
        const uint64_t nYieldsBefore = g_nYields.load();
        const std::clock_t start = std::clock();
        EXPECT_EQ(run.Run(400, nThreads).qwBlocks, 400u);
        cpu[nThreads] = std::clock() - start;
        nYields[nThreads] = g_nYields.load() - nYieldsBefore;
        EXPECT_EQ(run.disk.writers.size(), nThreads);
    }
    EXPECT_LT(static_cast<double>(cpu[2]), 1.4 * static_cast<double>(cpu[1]))
        << "one thread " << cpu[1] << ", two threads " << cpu[2] << " clock ticks";
    // 100 batches, two waits each at most: a few yields per wait before it sleeps.
    EXPECT_LT(nYields[2], 2000u) << "0 yields: " << nYields[1];
}

// Started where the fill matters, the second thread joins only once the caller's first blocks
// show that it does: not against a disk whose writes dwarf the fill, and against one whose
// writes cost next to nothing, yes.
TEST(RandomBlockWriterThreadsTest, ASecondThreadJoinsOnlyWhereTheFillCostsEnoughBesideTheWrite) {
    struct Case {
        const char* szDisk;
        std::chrono::microseconds writeTime;
        std::size_t nWriters;
    };
    for (const Case& c : {Case{"slow", std::chrono::microseconds(1000), 1},
                          Case{"free", std::chrono::microseconds(0), 2}}) {
        SCOPED_TRACE(c.szDisk);
        BlocksRun run;
        run.disk.bKeepData = false;
        run.disk.writeTime = c.writeTime;
        EXPECT_EQ(run.Run(100, 2, HelperStart::WHERE_FILL_MATTERS).qwBlocks, 100u);
        EXPECT_EQ(run.disk.calls, BlockWrites(100));
        EXPECT_EQ(run.disk.writers.size(), c.nWriters);
        EXPECT_EQ(run.nSteps, 100u);
        EXPECT_EQ(run.Next(100), StreamBytes(100 * CREATE_BLOCK_SIZE, 100));
    }
}

TEST(RandomBlockWriterThreadsTest, TwoThreadsWhereTwoProcessorsAndSixtyFourBlocks) {
    struct Case {
        uint64_t qwBlocks;
        unsigned nProcessors;
        unsigned nThreads;
    };
    for (const Case& c : {Case{63, 2, 1}, Case{64, 2, 2}, Case{64, 1, 1}, Case{0, 15, 1},
                          Case{1000000, 1, 1}, Case{1000000, 15, 2}, Case{64, 0, 1}}) {
        EXPECT_EQ(TurnTakingThreads(c.qwBlocks, c.nProcessors), c.nThreads)
            << c.qwBlocks << " blocks on " << c.nProcessors << " processors";
    }
}

TEST(RandomBlockWriterThreadsTest, TheFillMattersFromThreeQuartersOfTheWriteOn) {
    using std::chrono::nanoseconds;
    struct Case {
        nanoseconds fill;
        nanoseconds write;
        bool bMatters;
    };
    for (const Case& c : {Case{nanoseconds(750), nanoseconds(1000), true},
                          Case{nanoseconds(749), nanoseconds(1000), false},
                          Case{nanoseconds(2000), nanoseconds(1000), true},
                          Case{nanoseconds(1), nanoseconds(1000000), false},
                          Case{nanoseconds(1000), nanoseconds(0), true}}) {
        EXPECT_EQ(FillMatters(c.fill, c.write), c.bMatters)
            << c.fill.count() << " ns of fill against " << c.write.count() << " ns of write";
    }
}

}  // namespace
