/*
 * Runs RunCreation from end to end against a disk held in memory and a host that records what it
 * is told, and checks the exact calls and events that come out. The fixture turns a size and unit
 * into a request; the run leaves its file operations in m_disk.calls and its bar, question and
 * error events in m_host.events, which the tests compare with lists built by Writes, Concat and
 * Framed. Disk and host outlive a single run, so failures and limits must be set before Run, and a
 * test that compares whole lists after several runs has to reset them in between.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <new>
#include <set>
#include <thread>

#include "core/core.h"
#include "core/creation_run.h"
#include "core/random_stream.h"
#include "tests/core/fakes.h"
#include "tests/support/recording_host.h"

namespace {

// Unit codes as the requests number them. A KB is 1024 bytes, but the steps above it are factors
// of 1000: 1 MB is 1,024,000 bytes and 1 GB is 1,024,000,000. Expected block counts and tails
// below depend on this mix.
constexpr int BYTES = 0, KB = 1, MB = 2, GB = 3, PB = 5, EB = 6;
const std::string PATH = "/data/Testfile.Dat";
const std::error_code NO_SPACE = std::make_error_code(std::errc::no_space_on_device);
const std::error_code DENIED = std::make_error_code(std::errc::permission_denied);
const std::error_code EXISTS = std::make_error_code(std::errc::file_exists);

// The seed is the same on each call, so a test can build its own CRandomStream from it and predict
// the bytes a random run writes. The unsigned multiplication may wrap, which is well defined and
// does no harm here.
RandomSeed TestSeed() {
    RandomSeed seed{};
    for (std::size_t n = 0; n < seed.size(); ++n) {
        seed[n] = 0x0123456789ABCDEFULL * (n + 1);
    }
    return seed;
}

class CreationRunTest : public testing::Test {
protected:
    // Goes through RequestFromForm, so the unit arithmetic is tested along with the run. The
    // callback captures this and reads m_nProcessors when it is asked, not when the request is
    // built; the count of asks lets a test prove that a run never asked.
    CreationOutcome Run(uint32_t dwSize, int32_t nUnit, bool bRandom = false, bool bQuick = false) {
        CreationRequest request = RequestFromForm({PATH, dwSize, nUnit, bRandom, bQuick});
        request.usableProcessors = [this] {
            ++m_nProcessorAsks;
            return m_nProcessors;
        };
        // If RunCreation throws, this assignment does not happen and m_lastOutcome still holds the
        // outcome of the run before.
        m_lastOutcome = RunCreation(request, m_fileSystem, m_host, TestSeed());
        return m_lastOutcome;
    }

    std::string ErrorEvent(std::error_code error) {
        return "error " + m_fileSystem.ErrorText(error);
    }

    // Every run, whatever its end, leaves the bar hidden and the wait cursor ended: the cursor
    // begins first and ends last, the bar is shown inside it.
    void TearDown() override {
        EXPECT_EQ(m_host.nWaitCursor, 0);
        EXPECT_FALSE(m_host.bProgressVisible);
        // Four events are the shortest frame: wait, show, hide, end wait. The assertion must be
        // fatal, since with fewer events the indexes below would reach outside the vector.
        ASSERT_GE(m_host.events.size(), 4u);
        EXPECT_EQ(m_host.events[0], "wait");
        EXPECT_EQ(m_host.events[1], "show");
        EXPECT_EQ(m_host.events[m_host.events.size() - 2], "hide");
        EXPECT_EQ(m_host.events.back(), "end wait");
    }

    // m_fileSystem keeps a reference to this disk, so the disk has to be declared first. Tests
    // reset it by assigning a new CFakeDisk to the same object, which keeps that reference valid.
    CFakeDisk m_disk;
    CFakeFileSystem m_fileSystem{m_disk};
    CRecordingHost m_host;
    // Kept for tests that call Run without taking its result and look at the outcome afterwards.
    CreationOutcome m_lastOutcome;
    unsigned m_nProcessors = 1;
    unsigned m_nProcessorAsks = 0;
};

using Strings = std::vector<std::string>;

// Whole batches of blocks, then what is left of them, then the tail.
Strings Writes(uint64_t qwBlocks, uint32_t dwTail) {
    // With batches of 4 blocks of 32768 bytes, 31 blocks and a tail of 8192 give seven writes of
    // 131072, one of 98304 for the 3 blocks left over, and one of 8192. The size of this list is
    // also the expected number of write calls.
    Strings writes(qwBlocks / WRITE_BATCH_BLOCKS,
                   "write " + std::to_string(WRITE_BATCH_BLOCKS * CREATE_BLOCK_SIZE));
    if (qwBlocks % WRITE_BATCH_BLOCKS != 0) {
        writes.push_back("write " + std::to_string(qwBlocks % WRITE_BATCH_BLOCKS * CREATE_BLOCK_SIZE));
    }
    if (dwTail != 0) {
        writes.push_back("write " + std::to_string(dwTail));
    }
    return writes;
}

// The first list is taken by value, so it can be extended and returned without touching the
// caller's.
Strings Concat(Strings first, const Strings& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A run's events between the bar shown and the cursor ended.
Strings Framed(const Strings& inner) {
    return Concat(Concat({"wait", "show"}, inner), {"hide", "end wait"});
}

// The first two fields are the input as a form would give it, the last two the expected split:
// size in bytes = qwBlocks * 32768 + dwTail, with the tail below one block.
struct WriteCase {
    uint32_t dwSize;
    int32_t nUnit;
    uint64_t qwBlocks;
    uint32_t dwTail;
};

// Named in the test list by the size and unit, not by the case's bytes.
void PrintTo(const WriteCase& c, std::ostream* pOut) {
    *pOut << c.dwSize << " in unit " << c.nUnit;
}

// Joins the parameter to the fixture, so the checks in TearDown also run after each size.
class WriteModeTest : public CreationRunTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(WriteModeTest, WritesWholeBlocksWithAStepEachThenTheTailThenSetsTheLength) {
    const WriteCase& c = GetParam();
    // Dereferenced without a check, so a case added to the list must have a total that fits in 64
    // bits.
    const uint64_t total = *TotalBytes(c.dwSize, c.nUnit);
    for (bool bRandom : {false, true}) {
        // Without a new disk the second round would find the file of the first, and the run would
        // ask about overwriting instead of creating.
        m_disk = CFakeDisk{};
        // Content is kept up to 16 MiB. The largest case would otherwise hold almost 4 GiB in
        // memory; its calls and counts are still checked.
        m_disk.bKeepData = total <= (16u << 20);
        m_host.events.clear();
        m_host.nSteps = 0;

        const CreationOutcome outcome = Run(c.dwSize, c.nUnit, bRandom);

        EXPECT_EQ(outcome.total, total);
        EXPECT_EQ(outcome.blockCount, c.qwBlocks);
        EXPECT_EQ(outcome.tailLength, c.dwTail);
        EXPECT_EQ(outcome.nWriteCalls, Writes(c.qwBlocks, c.dwTail).size());
        EXPECT_EQ(outcome.qwBytesWritten, total);
        EXPECT_EQ(m_disk.calls, Concat(Concat({"create " + PATH}, Writes(c.qwBlocks, c.dwTail)),
                                       {"length " + std::to_string(total), "get length", "close"}));
        // "step 1" sets the width of a step and is expected even for 0 blocks. The steps really
        // taken are not in the event list; nSteps counts them.
        EXPECT_EQ(m_host.events, (Strings{"wait", "show", "range 0 " + std::to_string(c.qwBlocks),
                                          "pos 0", "step 1", "hide", "end wait"}));
        EXPECT_EQ(m_host.nSteps, c.qwBlocks);
        if (m_disk.bKeepData) {
            EXPECT_EQ(m_disk.files[PATH].size(), total);
        }
    }
}

// The sizes cover an empty file, a tail alone, exactly one block, blocks with a tail, and the
// largest 32-bit size. 1 MB is 31 * 32768 + 8192 = 1,024,000, and 4294967295 is one byte short of
// 131072 blocks, hence 131071 blocks and the longest possible tail, 32767.
INSTANTIATE_TEST_SUITE_P(Sizes, WriteModeTest,
                         testing::Values(WriteCase{0, BYTES, 0, 0}, WriteCase{100, BYTES, 0, 100},
                                         WriteCase{32, KB, 1, 0}, WriteCase{1, MB, 31, 8192},
                                         WriteCase{4294967295u, BYTES, 131071, 32767}));

TEST_F(CreationRunTest, ZeroModeWritesZerosAndRandomModeOneStreamThroughBlocksAndTail) {
    Run(1, MB);
    // This reference points into the disk's map and dangles once the disk is reset below, so it
    // must not be used after that.
    const std::vector<uint8_t>& zeros = m_disk.files[PATH];
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](uint8_t b) { return b == 0; }));

    m_disk = CFakeDisk{};
    Run(1, MB, true);
    std::vector<uint8_t> expected(1024000);
    // One Fill over the whole length has to match what the run put together from several writes. A
    // stream restarted or advanced wrongly at a batch's edge or before the tail would show up
    // here.
    CRandomStream(TestSeed()).Fill(expected.data(), expected.size());
    EXPECT_EQ(m_disk.files[PATH], expected);
}

// Writes that cost next to nothing make the fill matter, so a second thread fills where the
// caller says two processors are there and the run is long enough. The caller is asked only
// then: finding out reads files of the system.
TEST_F(CreationRunTest, ARandomRunFillsOnASecondThreadOnlyWithTwoProcessorsAndSixtyFourBlocks) {
    struct Case {
        bool bRandom;
        unsigned nProcessors;
        uint32_t dwBlocks;
        unsigned nAsks;
        unsigned nThreads;
    };
    // Only a kernel that fills side by side has a second thread to give the fill to, and
    // only then are the processors asked for.
    const bool bSideBySide = CRandomStream(TestSeed()).FillsSideBySide();
    // On a kernel that cannot fill side by side, each case expects one thread and no question, so
    // the test holds on either kind of processor.
    const unsigned nTwo = bSideBySide ? 2 : 1;
    const unsigned nAsk = bSideBySide ? 1 : 0;
    // The cases differ from the second one in one condition at a time: one processor, 63 blocks,
    // exactly 64 blocks, zeros instead of random. With 63 blocks or with zeros the count of asks
    // must stay 0, as the answer could not change anything.
    for (const Case& c : {Case{true, 1, 200, nAsk, 1}, Case{true, 2, 200, nAsk, nTwo},
                          Case{true, 2, 63, 0, 1}, Case{true, 2, 64, nAsk, nTwo},
                          Case{false, 2, 200, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.nProcessors) + " processors, " + std::to_string(c.dwBlocks) +
                     " blocks" + (c.bRandom ? ", random" : ", zeros"));
        m_disk = CFakeDisk{};
        m_disk.bKeepData = false;
        m_nProcessors = c.nProcessors;
        m_nProcessorAsks = 0;
        // The size is a whole number of blocks, so there is no tail: 200 blocks make 50 writes,
        // and 63 blocks make 15 full batches and one of 3 blocks.
        const CreationOutcome outcome = Run(c.dwBlocks * CREATE_BLOCK_SIZE, BYTES, c.bRandom);
        // create, the writes, length, get length, close
        EXPECT_EQ(m_disk.calls.size(), 1u + Writes(c.dwBlocks, 0).size() + 3u);
        EXPECT_EQ(m_nProcessorAsks, c.nAsks);
        EXPECT_EQ(outcome.nThreads, c.nThreads);
        // Every write is the caller's, on either count.
        EXPECT_EQ(m_disk.writers, std::set<std::thread::id>{std::this_thread::get_id()});
    }
    // Nor is a quick run's caller asked, nor one without a way to ask.
    m_disk = CFakeDisk{};
    m_nProcessorAsks = 0;
    Run(1, GB, true, true);
    EXPECT_EQ(m_nProcessorAsks, 0u);
    m_disk = CFakeDisk{};
    m_disk.bKeepData = false;
    // This request is random and long enough for a second thread, but its usableProcessors is left
    // empty. The run has to cope with the missing callback and stay on one thread.
    CreationRequest request{PATH, 200 * CREATE_BLOCK_SIZE, true, false};
    EXPECT_EQ(RunCreation(request, m_fileSystem, m_host, TestSeed()).nThreads, 1u);
}

TEST_F(CreationRunTest, OneGbIs31250BlocksWithoutATail) {
    m_disk.bKeepData = false;
    const CreationOutcome outcome = Run(1, GB);
    EXPECT_EQ(outcome.blockCount, 31250u);
    EXPECT_EQ(outcome.tailLength, 0u);
    // 31250 blocks are 7812 batches of 4 and 2 blocks more; the 1 added is the write for those 2.
    EXPECT_EQ(outcome.nWriteCalls, 31250u / WRITE_BATCH_BLOCKS + 1);
    EXPECT_EQ(m_host.nSteps, 31250u);
}

TEST_F(CreationRunTest, HugeBlockCountsKeepTheLow32BitsAsTheBarsUpperBound) {
    // The first write fails and ends the block loop; otherwise the run would go on to write a
    // petabyte. The range is sent before any write, so it is still recorded.
    m_disk.writeErrors = {NO_SPACE};
    Run(1, PB);
    // 1 PB is 31,250,000,000 blocks. Taking away 7 * 2^32 = 30,064,771,072 leaves the
    // 1,185,228,928 expected here. Events 0 and 1 are "wait" and "show", which puts the range at
    // index 2.
    EXPECT_EQ(m_host.events[2], "range 0 1185228928");
}

TEST_F(CreationRunTest, QuickModeOnlySetsTheLengthAndWinsOverRandom) {
    // Setting the length would otherwise resize a vector to almost 4 GiB.
    m_disk.bKeepData = false;
    const CreationOutcome outcome = Run(4294967295u, BYTES, true, true);
    EXPECT_EQ(m_disk.calls,
              (Strings{"create " + PATH, "length 4294967295", "get length", "close"}));
    EXPECT_EQ(m_host.events, Framed({}));
    // No value, rather than 0: a quick run does not split its total into blocks at all, while an
    // empty file in a write mode reports 0 blocks.
    EXPECT_EQ(outcome.blockCount, std::nullopt);
    EXPECT_EQ(outcome.nWriteCalls, 0u);
    EXPECT_EQ(outcome.qwBytesWritten, 0u);
}

TEST_F(CreationRunTest, QuickModeFailureShowsTheErrorAndClosesTheFile) {
    m_disk.lengthError = NO_SPACE;
    Run(10, GB, false, true);
    // There is no "get length" here: the length is read back only after setting it has succeeded.
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH, "length 10240000000", "close"}));
    EXPECT_EQ(m_host.events, Framed({ErrorEvent(NO_SPACE)}));
}

TEST_F(CreationRunTest, ExistingFileIsOverwrittenOnlyAfterYes) {
    // The fake's CreateNew finds this entry and answers that the file exists, which leads to the
    // question.
    m_disk.files[PATH] = std::vector<uint8_t>(100000, 0xAA);

    m_host.answers = {false};
    Run(10, KB);
    // After No there is neither an open nor a close, because no file object was ever handed out.
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH}));
    EXPECT_EQ(m_host.events, Framed({"ask File exists. Overwrite?"}));
    EXPECT_EQ(m_disk.files[PATH], std::vector<uint8_t>(100000, 0xAA));

    // The recorded calls are cleared but the disk is not replaced, so the old file of 100000 bytes
    // is still there for the second run.
    m_disk.calls.clear();
    m_host.events.clear();
    m_host.answers = {true};
    Run(10, KB);
    // Opening does not shorten the file, and the write covers just its first 10240 bytes. The
    // length call is what removes the old 0xAA bytes behind them.
    EXPECT_EQ(m_disk.calls, Concat(Concat({"create " + PATH, "open " + PATH}, Writes(0, 10240)),
                                   {"length 10240", "get length", "close"}));
    // The older, longer file ends at exactly the size asked for.
    EXPECT_EQ(m_disk.files[PATH], std::vector<uint8_t>(10240, 0));
}

TEST_F(CreationRunTest, OpenFailuresEndTheRunWithOneErrorBox) {
    // A second "exists" after Yes asks again; a refusal of the open after Yes ends the run.
    m_disk.createErrors = {EXISTS};
    // Consumed in order, one for each open: the first leads to the second question, the other ends
    // the run. The create is not tried again in between.
    m_disk.openErrors = {EXISTS, DENIED};
    m_host.answers = {true, true};
    Run(1, KB);
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH, "open " + PATH, "open " + PATH}));
    EXPECT_EQ(m_host.events, Framed({"ask File exists. Overwrite?", "ask File exists. Overwrite?",
                                     ErrorEvent(DENIED)}));

    m_disk = CFakeDisk{};
    m_host.events.clear();
    m_disk.createErrors = {DENIED};
    Run(1, KB);
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH}));
    EXPECT_EQ(m_host.events, Framed({ErrorEvent(DENIED)}));
}

TEST_F(CreationRunTest, FailedBlockEndsTheLoopButTheTailIsStillTriedAndNothingIsCut) {
    // Two blocks and a tail, written as one batch and the tail: the batch stops inside the
    // second block, then the tail fails too.
    m_disk.stopAtByte = 32768 + 1000;
    m_disk.stopError = NO_SPACE;
    Run(65636, BYTES);
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH, "write 65536", "write 100", "close"}));
    EXPECT_EQ(m_host.nSteps, 1u);
    EXPECT_EQ(m_lastOutcome.qwBytesWritten, 33768u);
    EXPECT_EQ(m_lastOutcome.nWriteCalls, 2u);
    EXPECT_EQ(m_host.events,
              Framed({"range 0 2", "pos 0", "step 1", ErrorEvent(NO_SPACE), ErrorEvent(NO_SPACE)}));
    EXPECT_EQ(m_disk.files[PATH].size(), 33768u);

    // A tail that succeeds after a failed block still leaves the length alone.
    m_disk = CFakeDisk{};
    m_host.events.clear();
    // The first write fails as a whole and the tail goes through. A length call would then stretch
    // the file to its full size although the blocks are missing, so none may appear.
    m_disk.writeErrors = {NO_SPACE};
    Run(65636, BYTES);
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH, "write 65536", "write 100", "close"}));
}

// However the blocks are grouped into writes, the bar steps once for every whole block that
// reached the file, the report counts every byte that did, the failed write among the calls,
// and the file holds just those bytes, the start of what was asked.
TEST_F(CreationRunTest, AWriteStoppedInsideABatchLeavesExactlyTheBytesReportedAndTheirSteps) {
    struct Case {
        const char* szName;
        uint64_t qwStopAt;
        std::error_code error;
    };
    const std::error_code IO = std::make_error_code(std::errc::io_error);
    const std::error_code TOO_LARGE = std::make_error_code(std::errc::file_too_large);
    const Case cases[] = {
        {"disk full at the first byte", 0, NO_SPACE},
        {"disk full inside the first batch's third block", 2 * 32768 + 5, NO_SPACE},
        {"a failed sector at a batch's last byte", 4 * 32768 - 1, IO},
        {"a size limit at a batch's edge", 8 * 32768, TOO_LARGE},
        {"a size limit inside the last, shorter batch", 9 * 32768 + 1, TOO_LARGE},
        {"a size limit inside the tail", 10 * 32768 + 50, TOO_LARGE},
    };
    const uint64_t qwTotal = 10 * 32768 + 100;  // two whole batches, two blocks, a tail
    for (const bool bRandom : {false, true}) {
        // Starts as zeros, so the same vector is the expected content of the zero mode and is
        // overwritten for the random one.
        std::vector<uint8_t> content(qwTotal);
        if (bRandom) {
            CRandomStream(TestSeed()).Fill(content.data(), content.size());
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.szName) + (bRandom ? ", random" : ", zeros"));
            m_disk = CFakeDisk{};
            m_disk.stopAtByte = c.qwStopAt;
            m_disk.stopError = c.error;
            m_host.events.clear();
            m_host.nSteps = 0;
            const CreationOutcome outcome = Run(static_cast<uint32_t>(qwTotal), BYTES, bRandom);

            EXPECT_EQ(outcome.qwBytesWritten, c.qwStopAt);
            // Whole blocks that landed, at most the 10 there are. A stop at 2 * 32768 + 5 gives 2
            // steps, and a stop inside the tail still gives 10.
            EXPECT_EQ(m_host.nSteps, std::min<uint64_t>(c.qwStopAt / 32768, 10));
            // The batch that holds the stopping byte is the last one tried. A stop at 8 * 32768
            // lets two batches end exactly at the edge and fails the third, so 262144 / 131072 + 1
            // = 3; the tail's write adds one more, 4 in all.
            const std::size_t nBatchesTried = c.qwStopAt / (4 * 32768) + 1;
            EXPECT_EQ(outcome.nWriteCalls, std::min<std::size_t>(nBatchesTried, 3) + 1);
            EXPECT_EQ(m_disk.files[PATH],
                      std::vector<uint8_t>(content.begin(),
                                           content.begin() + static_cast<long>(c.qwStopAt)));
            // The block's error, then the tail's; none is cut.
            EXPECT_EQ(Dialogs(m_host),
                      c.qwStopAt < 10 * 32768
                          ? "error: text of " + c.error.message() + "\nerror: text of " +
                                c.error.message() + "\n"
                          : "error: text of " + c.error.message() + "\n");
            EXPECT_EQ(m_disk.calls.back(), "close");
            // The tail is the last thing tried before the close, with no length call between them.
            EXPECT_EQ(m_disk.calls[m_disk.calls.size() - 2], "write 100");
        }
    }
}

TEST_F(CreationRunTest, FailuresOfTheFinalLengthAndOfTheCloseAreReported) {
    m_disk.lengthError = DENIED;
    m_disk.closeError = NO_SPACE;
    Run(100, BYTES);
    // 100 bytes hold no whole block, hence the range of 0. The close fails after the length
    // already did, and both errors are shown: an earlier error does not hide a later one.
    EXPECT_EQ(m_host.events,
              Framed({"range 0 0", "pos 0", "step 1", ErrorEvent(DENIED), ErrorEvent(NO_SPACE)}));
}

TEST_F(CreationRunTest, TooLargeTotalIsRefusedBeforeAnyFileIsOpened) {
    // 19 EB is 19,456,000,000,000,000,000 bytes, more than the 18,446,744,073,709,551,615 that 64
    // bits can hold, so the outcome has no total.
    const CreationOutcome outcome = Run(19, EB);
    EXPECT_TRUE(m_disk.calls.empty());
    EXPECT_EQ(m_host.events, Framed({"error " + TooLargeErrorText(m_disk.qwLargestLength)}));
    EXPECT_EQ(outcome.total, std::nullopt);
}

// The limit is the file system's: what it gives, the run refuses above and names in the box.
TEST_F(CreationRunTest, TotalsAboveWhatAFileCanHoldAreRefusedBeforeAnyOpen) {
    struct Case {
        const char* szName;
        uint64_t qwLargest;
        uint32_t dwSize;
        int32_t nUnit;
        // A total that fits in 64 bits is reported even when the run is refused, as for 10 EB; it
        // is empty where the multiplication would overflow.
        std::optional<uint64_t> total;
        std::string strShown;  // empty for a run that goes ahead
    };
    const std::string strLinux =
        "error The file size is too large: a file can hold at most 9.223.372.036.854.775.807 "
        "bytes.";
    const Case cases[] = {
        {"9 Eb fits a signed 64-bit length", INT64_MAX, 9, EB, 9216000000000000000ULL, ""},
        {"10 Eb does not", INT64_MAX, 10, EB, 10240000000000000000ULL, strLinux},
        {"nor does a total beyond 64 bits", INT64_MAX, 19, EB, std::nullopt, strLinux},
        {"a small limit is met exactly", 1000, 1000, BYTES, 1000, ""},
        {"a small limit is named", 1000, 1001, BYTES, 1001,
         "error The file size is too large: a file can hold at most 1.000 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // The write modes only where nothing is written: the others would write exabytes.
        for (const bool bQuick : {true, false}) {
            if (!bQuick && c.strShown.empty()) {
                continue;
            }
            m_disk = CFakeDisk{};
            // The accepted 9 EB run sets its length on the fake, which would otherwise try to
            // resize a vector to that size.
            m_disk.bKeepData = false;
            m_disk.qwLargestLength = c.qwLargest;
            m_host.events.clear();
            const CreationOutcome outcome = Run(c.dwSize, c.nUnit, false, bQuick);
            EXPECT_EQ(outcome.total, c.total);
            if (c.strShown.empty()) {
                EXPECT_EQ(Dialogs(m_host), "");
                EXPECT_FALSE(m_disk.calls.empty());
            } else {
                EXPECT_EQ(m_host.events, Framed({c.strShown}));
                EXPECT_TRUE(m_disk.calls.empty());
            }
        }
    }
}

// A total in bytes runs as the form's would, also where no size and unit can name it.
TEST_F(CreationRunTest, ATotalInBytesRunsLikeTheFormsAndItsAbsenceIsTooLarge) {
    m_disk.bKeepData = false;
    // 5 GiB and 7 bytes is too large for a 32-bit count of bytes and is no multiple of 1024, so no
    // form input could produce it.
    const uint64_t qwFiveGiB = 5ULL << 30;
    RunCreation(CreationRequest{PATH, qwFiveGiB + 7, false, false}, m_fileSystem, m_host,
                TestSeed());
    EXPECT_EQ(m_host.nSteps, 163840u);
    // 163840 blocks divide evenly into 40960 batches, so the 1 added is the tail's write. The
    // create sits at index 0 of the calls, which makes calls[nWrites] the last write.
    const std::size_t nWrites = 163840u / WRITE_BATCH_BLOCKS + 1;
    EXPECT_EQ(m_disk.calls.size(), 1u + nWrites + 3u);
    EXPECT_EQ(m_disk.calls[nWrites], "write 7");
    EXPECT_EQ(m_disk.calls[nWrites + 1], "length " + std::to_string(qwFiveGiB + 7));

    m_disk = CFakeDisk{};
    m_host.events.clear();
    const CreationOutcome outcome = RunCreation(CreationRequest{PATH, std::nullopt, true, false},
                                                m_fileSystem, m_host, TestSeed());
    EXPECT_EQ(outcome.total, std::nullopt);
    EXPECT_TRUE(m_disk.calls.empty());
    EXPECT_EQ(m_host.events, Framed({"error " + TooLargeErrorText(m_disk.qwLargestLength)}));
}

TEST_F(CreationRunTest, ALengthTheFileSystemDidNotKeepIsReported) {
    const std::error_code IO = std::make_error_code(std::errc::io_error);
    struct Case {
        const char* szName;
        bool bQuick;
        std::optional<uint64_t> kept;
        std::error_code getLengthError;
        std::string strShown;
    };
    // The fake accepts the length and then reports the kept one, so the mismatch comes to light
    // only by reading it back. In zero mode this must be noticed even though all the bytes were
    // written without error.
    const Case cases[] = {
        {"quick mode, length kept at 0",
         true,
         0,
         {},
         "The file system did not set the length: the file is 0 bytes long, not 1.024.000 "
         "bytes."},
        {"zero mode, final length kept at 4",
         false,
         4,
         {},
         "The file system did not set the length: the file is 4 bytes long, not 1.024.000 "
         "bytes."},
        {"quick mode, length cannot be read", true, std::nullopt, IO, m_fileSystem.ErrorText(IO)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        m_disk = CFakeDisk{};
        m_disk.keptLength = c.kept;
        m_disk.getLengthError = c.getLengthError;
        m_host.events.clear();
        Run(1, MB, false, c.bQuick);
        EXPECT_EQ(Dialogs(m_host), "error: " + c.strShown + "\n");
        EXPECT_EQ(m_disk.calls.back(), "close");
        EXPECT_EQ(m_disk.calls[m_disk.calls.size() - 2], "get length");
    }
}

TEST_F(CreationRunTest, OutOfMemoryLeavesAtOnceWithTheFileClosed) {
    // The very first write throws, after the fake has recorded it. The exception leaves
    // RunCreation, yet the close and the end of the frame must still happen while the stack
    // unwinds, with no tail, no length call and no error box.
    m_disk.bThrowOnWrite = true;
    EXPECT_THROW(Run(1, MB, true), std::bad_alloc);
    EXPECT_EQ(m_disk.calls, (Strings{"create " + PATH, "write 131072", "close"}));
    EXPECT_EQ(m_host.events, Framed({"range 0 31", "pos 0", "step 1"}));
}

}  // namespace

// The facts are those of the form's file, asked once before anything is opened; only a run
// that certainly cannot fit is refused, with the system's disk-full text and nothing made.
TEST_F(CreationRunTest, ARunThatCannotFitIsRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* szName;
        bool bRandom;
        bool bQuick;
        std::optional<uint64_t> freeBytes;
        uint64_t qwHeld;
        bool bReserves;
        bool bCompresses;
        uint32_t dwTotal;
        bool bRefused;
        uint64_t qwCopied;  // what the open copies first
    };
    // Zeros and random content are compared with the free bytes plus those the old file holds: 500
    // + 501 admits 1001 and refuses 1002. A copied lower file is not added to the total, since
    // writing over it reuses its room: with 1000 free and 600 copied, 1000 still fits, but a copy
    // of 1200 is refused by itself. In the last case the plain sum would wrap to 89 and refuse a
    // run that fits.
    const Case cases[] = {
        {"zeros one byte over the room", false, false, 1000, 0, false, false, 1001, true, 0},
        {"zeros that fill the room exactly", false, false, 1000, 0, false, false, 1000, false, 0},
        {"random content over the room", true, false, 1000, 0, false, false, 1001, true, 0},
        {"a reserving file system does not help a write", true, false, 1000, 0, true, false, 1001,
         true, 0},
        {"zeros that fit thanks to the old file's blocks", false, false, 500, 501, false, false,
         1001, false, 0},
        {"zeros beyond the room and the old file's blocks", false, false, 500, 501, false, false,
         1002, true, 0},
        {"zeros over the room where the bytes are compressed", false, false, 1000, 0, false, true,
         1001, false, 0},
        {"room that cannot be told", false, false, std::nullopt, 0, false, false, 1001, false, 0},
        {"a length beyond the room that nothing reserves", false, true, 1000, 0, false, false, 1001,
         true, 0},
        {"a length within the room that nothing reserves", false, true, 1000, 0, false, false, 1000,
         false, 0},
        {"a length beyond the room where the file system would reserve it", false, true, 1000, 0,
         true, false, 1001, true, 0},
        {"a length within the room where the file system reserves it", false, true, 1000, 0, true,
         false, 1000, false, 0},
        {"no room at all, nothing asked", false, false, 0, 0, false, false, 0, false, 0},
        {"a lower file copied up, then written over within the room", false, false, 1000, 600,
         false, false, 1000, false, 600},
        {"a lower file copied up, then written over beyond the room", false, false, 1000, 600,
         false, false, 1001, true, 600},
        {"a lower file whose copy alone is beyond the room", false, false, 1000, 1200, false, false,
         10, true, 1200},
        {"room and old blocks beyond 64 bits together", false, false, UINT64_MAX - 10, 100, false,
         false, 4294967295u, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        m_disk = CFakeDisk{};
        m_disk.bKeepData = false;
        m_disk.freeBytes = c.freeBytes;
        m_disk.qwHeldBytes = c.qwHeld;
        m_disk.qwCopiedBytes = c.qwCopied;
        m_disk.bReservesSpace = c.bReserves;
        m_disk.bCompresses = c.bCompresses;
        m_host.events.clear();
        const CreationOutcome outcome = Run(c.dwTotal, BYTES, c.bRandom, c.bQuick);
        // Exactly one request for the facts, whether the run is refused or goes ahead.
        EXPECT_EQ(m_disk.factsAsked, Strings{PATH});
        EXPECT_EQ(outcome.total, c.dwTotal);
        if (c.bRefused) {
            EXPECT_EQ(m_host.events, Framed({ErrorEvent(NO_SPACE)}));
            EXPECT_TRUE(m_disk.calls.empty());
        } else {
            EXPECT_EQ(Dialogs(m_host), "");
            ASSERT_FALSE(m_disk.calls.empty());
            EXPECT_EQ(m_disk.calls.front(), "create " + PATH);
        }
    }
}

// The file system's own limit comes first, and names itself even where the room is smaller.
TEST_F(CreationRunTest, TheTargetsLargestFileIsNamedBeforeItsRoom) {
    m_disk.qwLargestLength = 4294967295u;
    m_disk.freeBytes = 1000;
    // 4194304 KB is 2^32 bytes, one more than the largest file allowed and far beyond the 1000
    // bytes free. Both refusals would apply, so the test fixes which one is shown.
    Run(4194304, KB, false, true);
    EXPECT_EQ(m_disk.factsAsked, Strings{PATH});
    EXPECT_EQ(m_host.events, Framed({"error " + TooLargeErrorText(4294967295u)}));
    EXPECT_TRUE(m_disk.calls.empty());
}
