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

// The calls that qwCount blocks make: whole batches, then what is left.
std::vector<std::string> BatchWrites(uint64_t qwCount) {
    std::vector<std::string> writes(
        qwCount / WRITE_BATCH_BLOCKS,
        "write " + std::to_string(WRITE_BATCH_BLOCKS * CREATE_BLOCK_SIZE));
    if (qwCount % WRITE_BATCH_BLOCKS != 0) {
        writes.push_back("write " +
                         std::to_string(qwCount % WRITE_BATCH_BLOCKS * CREATE_BLOCK_SIZE));
    }
    return writes;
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

// Counts below, at and across a batch, and across the ring of block starts the stepper runs
// ahead in.
TEST_P(RandomBlockWriterTest, WritesTheStreamInOrderInBatchesAndStepsOnTheCallersThread) {
    for (uint64_t qwBlocks : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 67u, 200u}) {
        SCOPED_TRACE(qwBlocks);
        BlocksRun run;
        const RandomBlocksWritten written = run.Run(qwBlocks, GetParam());

        EXPECT_EQ(written.qwBlocks, qwBlocks);
        EXPECT_FALSE(written.error);
        EXPECT_EQ(written.nWriteCalls, BatchWrites(qwBlocks).size());
        EXPECT_EQ(written.nThreads, qwBlocks == 0 ? 1u : GetParam());
        EXPECT_EQ(run.disk.calls, BatchWrites(qwBlocks));
        EXPECT_EQ(run.disk.files[PATH], StreamBytes(0, qwBlocks * CREATE_BLOCK_SIZE));
        EXPECT_EQ(run.nSteps, qwBlocks);
        if (qwBlocks != 0) {
            EXPECT_EQ(run.steppers, std::set<std::thread::id>{std::this_thread::get_id()});
            EXPECT_EQ(run.disk.writers, std::set<std::thread::id>{std::this_thread::get_id()});
        }
        // The tail goes on from the last block.
        EXPECT_EQ(run.Next(100), StreamBytes(qwBlocks * CREATE_BLOCK_SIZE, 100));
    }
}

// A write that stops at a byte, at the start, inside and at the end of a batch, before and
// after the ring has filled: the file holds exactly the bytes before it, each whole block
// among them is one step, nothing is written after it, and the stream stands just after the
// block that failed, as for one thread.
TEST_P(RandomBlockWriterTest, AWriteStoppedAtAByteLeavesThatPrefixAndTheStreamAfterItsBlock) {
    for (uint64_t qwStopAt :
         {uint64_t{0}, uint64_t{1}, uint64_t{2 * 32768 + 7}, uint64_t{4 * 32768 - 1},
          uint64_t{4 * 32768}, uint64_t{40 * 32768 + 3}, uint64_t{66 * 32768 + 32767}}) {
        SCOPED_TRACE(qwStopAt);
        BlocksRun run;
        run.disk.stopAtByte = qwStopAt;
        run.disk.stopError = NO_SPACE;
        const RandomBlocksWritten written = run.Run(67, GetParam());

        const uint64_t qwWhole = qwStopAt / CREATE_BLOCK_SIZE;
        EXPECT_EQ(written.qwBlocks, qwWhole);
        EXPECT_EQ(written.error, NO_SPACE);
        EXPECT_EQ(run.pFile->BytesWritten(), qwStopAt);
        const uint64_t qwCalls = qwWhole / WRITE_BATCH_BLOCKS + 1;
        EXPECT_EQ(written.nWriteCalls, qwCalls);
        EXPECT_EQ(run.disk.calls.size(), qwCalls);
        EXPECT_EQ(run.disk.files[PATH], StreamBytes(0, qwStopAt));
        EXPECT_EQ(run.nSteps, qwWhole);
        EXPECT_EQ(run.Next(100), StreamBytes((qwWhole + 1) * CREATE_BLOCK_SIZE, 100));
    }
}

// A write that fails without a byte, as a whole call does.
TEST_P(RandomBlockWriterTest, AFailedWriteEndsTheRunWithTheStreamJustAfterItsFirstBlock) {
    for (std::size_t nFailing : {0u, 1u, 2u, 9u, 16u}) {
        SCOPED_TRACE(nFailing);
        BlocksRun run;
        run.disk.writeErrors.assign(nFailing, std::error_code{});
        run.disk.writeErrors.push_back(NO_SPACE);
        const RandomBlocksWritten written = run.Run(67, GetParam());

        const uint64_t qwWhole = nFailing * WRITE_BATCH_BLOCKS;
        EXPECT_EQ(written.qwBlocks, qwWhole);
        EXPECT_EQ(written.error, NO_SPACE);
        EXPECT_EQ(written.nWriteCalls, nFailing + 1);
        EXPECT_EQ(run.disk.calls,
                  BatchWrites(std::min<uint64_t>((nFailing + 1) * WRITE_BATCH_BLOCKS, 67)));
        EXPECT_EQ(run.disk.files[PATH], StreamBytes(0, qwWhole * CREATE_BLOCK_SIZE));
        EXPECT_EQ(run.nSteps, qwWhole);
        EXPECT_EQ(run.Next(100), StreamBytes((qwWhole + 1) * CREATE_BLOCK_SIZE, 100));
    }
}

TEST_P(RandomBlockWriterTest, AnExceptionFromAWriteLeavesWithNoFurtherWrite) {
    for (std::size_t nThrowing : {0u, 5u, 13u}) {
        SCOPED_TRACE(nThrowing);
        BlocksRun run;
        run.disk.bThrowOnWrite = true;
        run.disk.nWritesBeforeThrow = nThrowing;
        EXPECT_THROW(run.Run(67, GetParam()), std::bad_alloc);
        EXPECT_EQ(run.disk.calls.size(), nThrowing + 1);
        EXPECT_EQ(run.nSteps, nThrowing * WRITE_BATCH_BLOCKS);
    }
}

TEST_P(RandomBlockWriterTest, AnExceptionFromAStepLeavesWithNoFurtherWrite) {
    BlocksRun run;
    run.nThrowAtStep = 10;
    EXPECT_THROW(run.Run(67, GetParam()), std::bad_alloc);
    EXPECT_EQ(run.nSteps, 10u);
    // The step of block 10 follows the write of its batch, the third.
    EXPECT_EQ(run.disk.calls.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Threads, RandomBlockWriterTest, testing::Values(1u, 2u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return std::to_string(info.param) + "Threads";
                         });

// Writes that outlast any spin keep the stepper asleep at the full edge, and writes that cost
// nothing keep the writer asleep at the empty one: every hand-over goes through a wake-up,
// and one that is lost hangs the run.
TEST(RandomBlockWriterThreadsTest, TheRingRunsToItsEndOrItsFailureAtBothEdges) {
    struct Case {
        const char* szDisk;
        std::chrono::microseconds writeTime;
        uint64_t qwBlocks;
    };
    for (const Case& c : {Case{"slow", std::chrono::microseconds(1500), 160},
                          Case{"free", std::chrono::microseconds(0), 4000}}) {
        // A failure while the ring is filling, once it is full, at the end; none.
        for (const uint64_t qwStopBlock : {uint64_t{5}, uint64_t{70}, c.qwBlocks - 1, c.qwBlocks}) {
            SCOPED_TRACE(std::string(c.szDisk) + ", stop in block " + std::to_string(qwStopBlock));
            BlocksRun run;
            run.disk.writeTime = c.writeTime;
            if (qwStopBlock != c.qwBlocks) {
                run.disk.stopAtByte = qwStopBlock * CREATE_BLOCK_SIZE + 1234;
                run.disk.stopError = NO_SPACE;
            }
            const RandomBlocksWritten written = run.Run(c.qwBlocks, 2);

            EXPECT_EQ(written.qwBlocks, qwStopBlock);
            EXPECT_EQ(written.nThreads, 2u);
            const uint64_t qwBytes =
                qwStopBlock * CREATE_BLOCK_SIZE + (qwStopBlock != c.qwBlocks ? 1234 : 0);
            EXPECT_EQ(run.disk.files[PATH], StreamBytes(0, qwBytes));
            EXPECT_EQ(run.nSteps, qwStopBlock);
            const uint64_t qwStreamAt = std::min<uint64_t>(qwStopBlock + 1, c.qwBlocks);
            EXPECT_EQ(run.Next(100), StreamBytes(qwStreamAt * CREATE_BLOCK_SIZE, 100));
        }
    }
}

// A thread that waits at an edge of the ring gives its processor up after a short look: what
// two threads cost the processor stays near what one does, where each write keeps its writer
// busy (a batch takes 160 us, far longer than the look). The bound is generous; a stepper that
// spins through the writes costs about twice as much.
TEST(RandomBlockWriterThreadsTest, AThreadWaitingAtTheRingsEdgeGivesItsProcessorUp) {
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
        run.disk.writeTime = std::chrono::microseconds(160);
        const uint64_t nYieldsBefore = g_nYields.load();
        const std::clock_t start = std::clock();
        const RandomBlocksWritten written = run.Run(400, nThreads);
        cpu[nThreads] = std::clock() - start;
        nYields[nThreads] = g_nYields.load() - nYieldsBefore;
        EXPECT_EQ(written.qwBlocks, 400u);
        EXPECT_EQ(written.nThreads, nThreads);
    }
    EXPECT_LT(static_cast<double>(cpu[2]), 1.4 * static_cast<double>(cpu[1]))
        << "one thread " << cpu[1] << ", two threads " << cpu[2] << " clock ticks";
    // 100 batches, the stepper asleep once per half ring: a few yields per wait before it sleeps.
    EXPECT_LT(nYields[2], 2000u) << "0 yields: " << nYields[1];
}

// Started where the fill matters, the stepper starts only on a kernel that fills side by
// side, and once the caller's first batches show that the fill matters: not against a disk
// whose writes dwarf the fill, and against one whose writes cost next to nothing, yes.
TEST(RandomBlockWriterThreadsTest, TheStepperStartsOnlyWhereTheFillCostsEnoughBesideTheWrite) {
    struct Case {
        const char* szDisk;
        std::chrono::microseconds writeTime;
        const RandomKernel* pKernel;
        unsigned nThreads;
    };
    const RandomKernel* pWidest = &RandomKernelsHere().front();
    const RandomKernel* pPlain = &RandomKernelsHere().back();
    const unsigned nThreadsOnWidest = CRandomStream(TestSeed()).FillsSideBySide() ? 2 : 1;
    for (const Case& c : {Case{"slow", std::chrono::microseconds(4000), pWidest, 1},
                          Case{"free", std::chrono::microseconds(0), pWidest, nThreadsOnWidest},
                          Case{"free, plain kernel", std::chrono::microseconds(0), pPlain, 1}}) {
        SCOPED_TRACE(c.szDisk);
        BlocksRun run;
        run.stream = CRandomStream(TestSeed(), *c.pKernel);
        run.disk.bKeepData = false;
        run.disk.writeTime = c.writeTime;
        const RandomBlocksWritten written = run.Run(100, 2, HelperStart::WHERE_FILL_MATTERS);
        EXPECT_EQ(written.qwBlocks, 100u);
        EXPECT_EQ(written.nThreads, c.nThreads);
        EXPECT_EQ(run.disk.calls, BatchWrites(100));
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
        EXPECT_EQ(FillThreads(c.qwBlocks, c.nProcessors), c.nThreads)
            << c.qwBlocks << " blocks on " << c.nProcessors << " processors";
        EXPECT_EQ(MayUseSecondThread(c.qwBlocks), c.qwBlocks >= 64) << c.qwBlocks << " blocks";
    }
}

TEST(RandomBlockWriterThreadsTest, TheFillMattersFromAQuarterOfTheWriteOn) {
    using std::chrono::nanoseconds;
    struct Case {
        nanoseconds fill;
        nanoseconds write;
        bool bMatters;
    };
    for (const Case& c : {Case{nanoseconds(250), nanoseconds(1000), true},
                          Case{nanoseconds(249), nanoseconds(1000), false},
                          Case{nanoseconds(2000), nanoseconds(1000), true},
                          Case{nanoseconds(1), nanoseconds(1000000), false},
                          Case{nanoseconds(1000), nanoseconds(0), true}}) {
        EXPECT_EQ(FillMatters(c.fill, c.write), c.bMatters)
            << c.fill.count() << " ns of fill against " << c.write.count() << " ns of write";
    }
}

}  // namespace
