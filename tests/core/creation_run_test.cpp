#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "core/core.h"
#include "core/creation_run.h"
#include "core/random_stream.h"
#include "tests/core/fakes.h"
#include "tests/support/recording_host.h"

namespace {

constexpr int BYTES = 0, KB = 1, MB = 2, GB = 3, PB = 5, EB = 6;
const std::string PATH = "/data/Testfile.Dat";
const std::error_code NO_SPACE = std::make_error_code(std::errc::no_space_on_device);
const std::error_code DENIED = std::make_error_code(std::errc::permission_denied);
const std::error_code EXISTS = std::make_error_code(std::errc::file_exists);

RandomSeed TestSeed() {
    RandomSeed seed{};
    for (std::size_t n = 0; n < seed.size(); ++n) {
        seed[n] = 0x0123456789ABCDEFULL * (n + 1);
    }
    return seed;
}

class CreationRunTest : public testing::Test {
protected:
    CreationOutcome Run(uint32_t dwSize, int32_t nUnit, bool bRandom = false, bool bQuick = false) {
        const CreationForm form{PATH, dwSize, nUnit, bRandom, bQuick};
        return RunCreation(form, m_fileSystem, m_host, TestSeed());
    }

    std::string ErrorEvent(std::error_code error) {
        return "error " + m_fileSystem.ErrorText(error);
    }

    // Every run, whatever its end, leaves the bar hidden and the wait cursor ended.
    void TearDown() override {
        EXPECT_EQ(m_host.nWaitCursor, 0);
        EXPECT_FALSE(m_host.bProgressVisible);
        ASSERT_FALSE(m_host.events.empty());
        EXPECT_EQ(m_host.events.front(), "show");
        EXPECT_EQ(m_host.events.back(), "hide");
    }

    CFakeDisk m_disk;
    CFakeFileSystem m_fileSystem{m_disk};
    CRecordingHost m_host;
};

using Strings = std::vector<std::string>;

Strings Writes(uint64_t qwBlocks, uint32_t dwTail) {
    Strings writes(qwBlocks, "write 32768");
    if (dwTail != 0) {
        writes.push_back("write " + std::to_string(dwTail));
    }
    return writes;
}

Strings Concat(Strings first, const Strings& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct WriteCase {
    uint32_t dwSize;
    int32_t nUnit;
    uint64_t qwBlocks;
    uint32_t dwTail;
};

class WriteModeTest : public CreationRunTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(WriteModeTest, WritesWholeBlocksWithAStepEachThenTheTailThenSetsTheLength) {
    const WriteCase& c = GetParam();
    const uint64_t total = *TotalBytes(c.dwSize, c.nUnit);
    for (bool bRandom : {false, true}) {
        m_disk = CFakeDisk{};
        m_disk.bKeepData = total <= (16u << 20);
        m_host.events.clear();
        m_host.nSteps = 0;

        const CreationOutcome outcome = Run(c.dwSize, c.nUnit, bRandom);

        EXPECT_EQ(outcome.total, total);
        EXPECT_EQ(outcome.blockCount, c.qwBlocks);
        EXPECT_EQ(outcome.tailLength, c.dwTail);
        EXPECT_EQ(outcome.nWriteCalls, c.qwBlocks + (c.dwTail != 0 ? 1 : 0));
        EXPECT_EQ(m_disk.calls, Concat(Concat({"create " + PATH}, Writes(c.qwBlocks, c.dwTail)),
                                       {"length " + std::to_string(total), "close"}));
        EXPECT_EQ(m_host.events, (Strings{"show", "range 0 " + std::to_string(c.qwBlocks), "pos 0",
                                          "step 1", "hide"}));
        EXPECT_EQ(m_host.nSteps, c.qwBlocks);
        if (m_disk.bKeepData) {
            EXPECT_EQ(m_disk.files[PATH].size(), total);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriteModeTest,
                         testing::Values(WriteCase{0, BYTES, 0, 0}, WriteCase{100, BYTES, 0, 100},
                                         WriteCase{32, KB, 1, 0}, WriteCase{1, MB, 31, 8192},
                                         WriteCase{4294967295u, BYTES, 131071, 32767}));

TEST_F(CreationRunTest, ZeroModeWritesZerosAndRandomModeOneStreamThroughBlocksAndTail) {
    Run(1, MB);
    const std::vector<uint8_t>& zeros = m_disk.files[PATH];
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](uint8_t b) { return b == 0; }));

    m_disk = CFakeDisk{};
    Run(1, MB, true);
    std::vector<uint8_t> expected(1024000);
    CRandomStream(TestSeed()).Fill(expected.data(), expected.size());
    EXPECT_EQ(m_disk.files[PATH], expected);
}

TEST_F(CreationRunTest, OneGbIs31250BlocksWithoutATail) {
    m_disk.bKeepData = false;
    const CreationOutcome outcome = Run(1, GB);
    EXPECT_EQ(outcome.blockCount, 31250u);
    EXPECT_EQ(outcome.tailLength, 0u);
    EXPECT_EQ(outcome.nWriteCalls, 31250u);
    EXPECT_EQ(m_host.nSteps, 31250u);
}

TEST_F(CreationRunTest, HugeBlockCountsKeepTheLow32BitsAsTheBarsUpperBound) {
    m_disk.writeErrors = {NO_SPACE};
    Run(1, PB);
    EXPECT_EQ(m_host.events[1], "range 0 1185228928");
}

TEST_F(CreationRunTest, QuickModeOnlySetsTheLengthAndWinsOverRandom) {
    m_disk.bKeepData = false;
    const CreationOutcome outcome = Run(4294967295u, BYTES, true, true);
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH, "length 4294967295", "close"}));
    EXPECT_EQ(m_host.events, (Strings{"show", "hide"}));
    EXPECT_EQ(outcome.blockCount, std::nullopt);
    EXPECT_EQ(outcome.nWriteCalls, 0u);
}

TEST_F(CreationRunTest, QuickModeFailureShowsTheErrorAndClosesTheFile) {
    m_disk.lengthError = NO_SPACE;
    Run(10, GB, false, true);
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH, "length 10240000000", "close"}));
    EXPECT_EQ(m_host.events, (Strings{"show", ErrorEvent(NO_SPACE), "hide"}));
}

TEST_F(CreationRunTest, ExistingFileIsOverwrittenOnlyAfterYes) {
    m_disk.files[PATH] = std::vector<uint8_t>(100000, 0xAA);

    m_host.answers = {false};
    Run(10, KB);
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH}));
    EXPECT_EQ(m_host.events, (Strings{"show", "ask File exists. Overwrite?", "hide"}));
    EXPECT_EQ(m_disk.files[PATH], std::vector<uint8_t>(100000, 0xAA));

    m_disk.calls.clear();
    m_host.events.clear();
    m_host.answers = {true};
    Run(10, KB);
    EXPECT_EQ(m_disk.calls, Concat(Concat({"create " + PATH, "open " + PATH}, Writes(0, 10240)),
                                   {"length 10240", "close"}));
    // The older, longer file ends at exactly the size asked for.
    EXPECT_EQ(m_disk.files[PATH], std::vector<uint8_t>(10240, 0));
}

TEST_F(CreationRunTest, OpenFailuresEndTheRunWithOneErrorBox) {
    // A second "exists" after Yes asks again; a refusal of the open after Yes ends the run.
    m_disk.createErrors = {EXISTS};
    m_disk.openErrors = {EXISTS, DENIED};
    m_host.answers = {true, true};
    Run(1, KB);
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH, "open " + PATH, "open " + PATH}));
    EXPECT_EQ(m_host.events, (Strings{"show", "ask File exists. Overwrite?",
                                      "ask File exists. Overwrite?", ErrorEvent(DENIED), "hide"}));

    m_disk = CFakeDisk{};
    m_host.events.clear();
    m_disk.createErrors = {DENIED};
    Run(1, KB);
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH}));
    EXPECT_EQ(m_host.events, (Strings{"show", ErrorEvent(DENIED), "hide"}));
}

TEST_F(CreationRunTest, FailedBlockEndsTheLoopButTheTailIsStillTriedAndNothingIsCut) {
    // Two blocks and a tail: the second block fails, then the tail fails too.
    m_disk.writeErrors = {{}, NO_SPACE, NO_SPACE};
    Run(65636, BYTES);
    EXPECT_EQ(m_disk.calls,
              (Strings{"create " + PATH, "write 32768", "write 32768", "write 100", "close"}));
    EXPECT_EQ(m_host.nSteps, 1u);
    EXPECT_EQ(m_host.events, (Strings{"show", "range 0 2", "pos 0", "step 1", ErrorEvent(NO_SPACE),
                                      ErrorEvent(NO_SPACE), "hide"}));
    EXPECT_EQ(m_disk.files[PATH].size(), 32768u);

    // A tail that succeeds after a failed block still leaves the length alone.
    m_disk = CFakeDisk{};
    m_host.events.clear();
    m_disk.writeErrors = {NO_SPACE};
    Run(65636, BYTES);
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH, "write 32768", "write 100", "close"}));
}

TEST_F(CreationRunTest, FailuresOfTheFinalLengthAndOfTheCloseAreReported) {
    m_disk.lengthError = DENIED;
    m_disk.closeError = NO_SPACE;
    Run(100, BYTES);
    EXPECT_EQ(m_host.events, (Strings{"show", "range 0 0", "pos 0", "step 1", ErrorEvent(DENIED),
                                      ErrorEvent(NO_SPACE), "hide"}));
}

TEST_F(CreationRunTest, TooLargeTotalIsRefusedBeforeAnyFileIsOpened) {
    const CreationOutcome outcome = Run(19, EB);
    EXPECT_TRUE(m_disk.calls.empty());
    EXPECT_EQ(m_host.events, (Strings{"show", "error " + TooLargeErrorText(), "hide"}));
    EXPECT_EQ(outcome.total, std::nullopt);
}

TEST_F(CreationRunTest, OutOfMemoryLeavesAtOnceWithTheFileClosed) {
    m_disk.bThrowOnWrite = true;
    EXPECT_THROW(Run(1, MB, true), std::bad_alloc);
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH, "write 32768", "close"}));
}

}  // namespace
