// The creation run on real files, through the POSIX file system.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "core/creation_run.h"
#include "platform/entropy.h"
#include "platform/posix_file_system.h"
#include "tests/platform/platform_test_support.h"

namespace {

// NoTwoBlocksEqual cuts file contents into pieces of this size. The block counts and size limits
// in the tests below are worked out from it too.
constexpr std::size_t BLOCK = 32768;
// The whole dialog text of a run that asks to overwrite once and shows no error. Tests that expect
// an error after the question append its line to this.
const std::string g_strAsked = std::string("ask: ") + OVERWRITE_QUESTION + "\n";

enum class Mode { Zero, Random, Quick, QuickAndRandom };

// The names become part of the parameterized test names and of file names, so they must stay
// distinct and free of spaces and slashes.
const char* ModeName(Mode mode) {
    switch (mode) {
        case Mode::Zero:
            return "Zero";
        case Mode::Random:
            return "Random";
        case Mode::Quick:
            return "Quick";
        case Mode::QuickAndRandom:
            return "QuickAndRandom";
    }
    return "?";
}

// Unit 0 counts bytes, 1 counts 1024 bytes and 2 counts 1024000 bytes, as the expected lengths
// below show. QuickAndRandom sets both flags, which leaves the choice between them to the run.
CreationForm MakeForm(const std::string& strPath, uint32_t dwSize, int32_t nUnit, Mode mode) {
    CreationForm form;
    form.strFilename = strPath;
    form.dwSize = dwSize;
    form.nUnit = nUnit;
    form.bRandom = mode == Mode::Random || mode == Mode::QuickAndRandom;
    form.bQuick = mode == Mode::Quick || mode == Mode::QuickAndRandom;
    return form;
}

// Every run, however it ends, hides the bar again and then gives the cursor back.
bool RunEnded(const CRecordingHost& host) {
    // The count of exactly one wait means a host can serve a single run. The size test must come
    // before the indexing, since an empty list has no first or last event to look at.
    const std::vector<std::string>& events = host.events;
    return host.nWaitBegins == 1 && host.nWaitCursor == 0 && events.size() >= 4 &&
           events[0] == "wait" && events[1] == "show" && events[events.size() - 2] == "hide" &&
           events.back() == "end wait";
}

// The set drops duplicates, so it ends up smaller than the block count if two blocks match. A tail
// shorter than a block is not compared, and content below 32768 bytes passes with nothing checked.
bool NoTwoBlocksEqual(const std::string& strBytes) {
    std::set<std::string> blocks;
    const std::size_t nBlocks = strBytes.size() / BLOCK;
    for (std::size_t i = 0; i < nBlocks; ++i) {
        blocks.insert(strBytes.substr(i * BLOCK, BLOCK));
    }
    return blocks.size() == nBlocks;
}

class CRunOnDiskTest : public CTempFolderTest {
protected:
    // Gives back the dialogs as text, so that one comparison covers the questions, the errors and
    // their order. The ending is checked here for each caller, which must pass a fresh host.
    std::string Run(const CreationForm& form, CRecordingHost& host) {
        RunCreation(form, m_fs, host, SystemEntropySeed());
        EXPECT_TRUE(RunEnded(host)) << testing::PrintToString(host.events);
        return Dialogs(host);
    }

    // The run in a child, after prepare has changed the child's process; hands back what the
    // run showed, or why the child could not get that far.
    ChildResult RunInChildAfter(const std::function<std::string()>& prepare,
                                const CreationForm& form, std::deque<bool> answers) {
        // Signal settings, resource limits and a dropped user must not leak into the test process,
        // so prepare runs inside the child. An expectation that failed there would not be counted
        // by the parent, hence the outcome travels back as text.
        return RunInChild([&]() -> std::string {
            if (std::string strWhy = prepare(); !strWhy.empty()) {
                return strWhy;
            }
            CRecordingHost host(std::move(answers));
            RunCreation(form, m_fs, host, SystemEntropySeed());
            if (!RunEnded(host)) {
                return "the run did not end cleanly";
            }
            // The step count follows the dialog lines without a newline of its own, giving for
            // example "error: File too large\nsteps 3".
            return Dialogs(host) + "steps " + std::to_string(host.nSteps);
        });
    }

    CPosixFileSystem m_fs;
};

struct MainCase {
    std::string strName;
    uint32_t dwSize;
    int32_t nUnit;
    Mode mode;
    // The exact file length expected. It is written out rather than computed from size and unit,
    // so a wrong unit factor in the run shows up.
    uint64_t qwLength;
    // Whole blocks of 32768 bytes, not counting a shorter tail. Quick cases carry the number too,
    // but their branch of the test expects no steps.
    uint32_t nBlocks;
};

// Names the case in listings instead of dumping its bytes.
void PrintTo(const MainCase& c, std::ostream* pOut) {
    *pOut << c.strName;
}

class CRunMainPathTest : public CRunOnDiskTest, public ::testing::WithParamInterface<MainCase> {};

TEST_P(CRunMainPathTest, CreatesAFileOfExactlyTheTotal) {
    const MainCase& c = GetParam();
    const std::string strPath = PathOf("new.bin");
    CRecordingHost host;
    // The path is new, so there must be no question, and an empty string also rules out an error.
    EXPECT_EQ(Run(MakeForm(strPath, c.dwSize, c.nUnit, c.mode), host), "");

    const std::string strBytes = ReadBytes(strPath);
    ASSERT_EQ(strBytes.size(), c.qwLength);
    if (c.mode == Mode::Random) {
        // An empty file counts as all zero, so length 0 is let through. For 100 random bytes, a
        // result of nothing but zeros is too unlikely to matter.
        EXPECT_TRUE(c.qwLength == 0 || !IsAllZero(strBytes));
        EXPECT_TRUE(NoTwoBlocksEqual(strBytes));
    } else {
        // Quick together with random lands here as well, which is how the test shows that quick
        // takes precedence and no random bytes are written.
        EXPECT_TRUE(IsAllZero(strBytes));
    }

    if (c.mode == Mode::Zero || c.mode == Mode::Random) {
        // The range ends at the number of whole blocks, so a file of 100 bytes still sets the bar
        // up, with "range 0 0".
        EXPECT_EQ(
            ProgressSetUp(host),
            (std::vector<std::string>{"range 0 " + std::to_string(c.nBlocks), "pos 0", "step 1"}));
        // The tail adds no step: 1024000 bytes are 31 blocks of 32768 plus 8192 bytes, and the bar
        // moves 31 times.
        EXPECT_EQ(host.nSteps, c.nBlocks);
    } else {
        // A quick run must leave the bar without range, position or step, and must not advance it.
        EXPECT_TRUE(ProgressSetUp(host).empty());
        EXPECT_EQ(host.nSteps, 0u);
    }
}

// Crosses four sizes with three modes, then adds one case with both flags set, 13 in all. The
// sizes cover an empty file, a tail alone, one exact block, and many blocks with a tail.
std::vector<MainCase> MainCases() {
    struct Size {
        const char* szName;
        uint32_t dwSize;
        int32_t nUnit;
        uint64_t qwLength;
        uint32_t nBlocks;
    };
    const Size sizes[] = {
        {"0Bytes", 0, 0, 0, 0},
        {"100Bytes", 100, 0, 100, 0},
        {"32Kb", 32, 1, 32768, 1},
        {"1Mb", 1, 2, 1024000, 31},  // and a tail of 8192
    };
    std::vector<MainCase> cases;
    for (const Size& size : sizes) {
        for (const Mode mode : {Mode::Zero, Mode::Random, Mode::Quick}) {
            cases.push_back({ModeName(mode) + std::string(size.szName), size.dwSize, size.nUnit,
                             mode, size.qwLength, size.nBlocks});
        }
    }
    cases.push_back({"QuickWinsOverRandom1Mb", 1, 2, Mode::QuickAndRandom, 1024000, 31});
    return cases;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs each to be
// unique, so the case names are built like "Zero32Kb".
INSTANTIATE_TEST_SUITE_P(Sizes, CRunMainPathTest, ::testing::ValuesIn(MainCases()),
                         [](const ::testing::TestParamInfo<MainCase>& info) {
                             return info.param.strName;
                         });

TEST_F(CRunOnDiskTest, YesReplacesTheOldFileInPlaceAtExactlyTheTotal) {
    struct Case {
        const char* szName;
        std::size_t nOldLength;
        uint32_t dwSize;
        int32_t nUnit;
        Mode mode;
        std::size_t nLength;
    };
    const Case cases[] = {
        {"zero mode cuts a longer file", 100000, 10, 1, Mode::Zero, 10240},
        {"random mode cuts a longer file", 100000, 10, 1, Mode::Random, 10240},
        {"quick mode cuts a longer file", 100000, 10, 1, Mode::Quick, 10240},
        {"zero mode grows a shorter file", 100, 1, 2, Mode::Zero, 1024000},
        {"random mode grows a shorter file", 100, 1, 2, Mode::Random, 1024000},
        {"quick mode grows a shorter file", 100, 32, 1, Mode::Quick, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Each case gets a file of its own, named after its label, so no case starts from what
        // another left behind.
        const std::string strPath = PathOf(c.szName);
        const std::string strOld = OldContent(c.nOldLength);
        WriteBytes(strPath, strOld);
        struct stat before {};
        ASSERT_EQ(::stat(strPath.c_str(), &before), 0);

        CRecordingHost host({true});
        EXPECT_EQ(Run(MakeForm(strPath, c.dwSize, c.nUnit, c.mode), host), g_strAsked);

        const std::string strNow = ReadBytes(strPath);
        ASSERT_EQ(strNow.size(), c.nLength);
        struct stat after {};
        ASSERT_EQ(::stat(strPath.c_str(), &after), 0);
        // A run that wrote a second file and renamed it over the old one would end with a
        // different inode number.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file must be the same one";

        // The stretch covered by both old and new content: 10240 bytes when 100000 are cut to
        // 10240, and 100 bytes when 100 grow to 1024000.
        const std::size_t nKept = std::min(c.nOldLength, c.nLength);
        switch (c.mode) {
            case Mode::Zero:
                EXPECT_TRUE(IsAllZero(strNow));
                break;
            case Mode::Random:
                EXPECT_FALSE(IsAllZero(strNow));
                EXPECT_NE(strNow.substr(0, nKept), strOld.substr(0, nKept));
                // This compares 31 blocks when the file grows to 1024000 bytes. The cut file of
                // 10240 bytes has no whole block, so there the two checks above carry the case.
                EXPECT_TRUE(NoTwoBlocksEqual(strNow));
                break;
            default:  // only the length changes
                EXPECT_EQ(strNow.substr(0, nKept), strOld.substr(0, nKept));
                // When the file was cut, nKept equals its length and substr gives an empty string,
                // which passes. When it grew from 100 to 32768 bytes, the added 32668 must read as
                // zeros.
                EXPECT_TRUE(IsAllZero(strNow.substr(nKept)));
                break;
        }
    }
}

TEST_F(CRunOnDiskTest, NoLeavesTheOldFileUntouched) {
    for (const Mode mode : {Mode::Zero, Mode::Random, Mode::Quick}) {
        SCOPED_TRACE(ModeName(mode));
        const std::string strPath = PathOf(ModeName(mode));
        const std::string strOld = OldContent(100000);
        WriteBytes(strPath, strOld);

        CRecordingHost host({false});
        EXPECT_EQ(Run(MakeForm(strPath, 10, 1, mode), host), g_strAsked);
        // Comparing inside EXPECT_TRUE keeps a failure from printing 100000 bytes twice.
        EXPECT_TRUE(ReadBytes(strPath) == strOld);
    }
}

TEST_F(CRunOnDiskTest, ABlockWriteStoppedByTheSizeLimitShowsFileTooLargeAndKeepsWhatFit) {
    const std::string strPath = PathOf("limited.bin");
    const ChildResult child = RunInChildAfter(
        [] {
            ::signal(SIGXFSZ, SIG_IGN);
            // SIGXFSZ would by default kill the child at the limit. With it ignored, the write
            // fails with an error that the run can show. Only the soft limit is lowered.
            const rlimit limit{100000, RLIM_INFINITY};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "setrlimit failed";
        },
        MakeForm(strPath, 1, 2, Mode::Zero), {});
    ASSERT_TRUE(child.bExited) << child.strReport;
    // Three whole blocks fit; the fourth stops at the limit, and the tail is still tried.
    EXPECT_EQ(child.strReport, "error: File too large\nerror: File too large\nsteps 3");
    const std::string strBytes = ReadBytes(strPath);
    // Three blocks make 98304 bytes, and the remaining 1696 come from the part of the fourth that
    // fit. The run neither removes the file nor cuts it back to a block boundary.
    EXPECT_EQ(strBytes.size(), 100000u);
    EXPECT_TRUE(IsAllZero(strBytes));
}

// The limit falls inside the second write of four blocks: its first two blocks and part of the
// third reach the file, and the tail after it is refused too.
TEST_F(CRunOnDiskTest, ARandomRunStoppedByTheSizeLimitInsideABatchKeepsWhatFit) {
    const std::string strPath = PathOf("limited.bin");
    // This is 197608 bytes. The first write of four blocks ends at 131072 and the second would end
    // at 262144, so the limit lies 1000 bytes into the seventh block.
    static constexpr rlim_t LIMIT = 6 * 32768 + 1000;
    const ChildResult child = RunInChildAfter(
        [] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{LIMIT, RLIM_INFINITY};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "setrlimit failed";
        },
        MakeForm(strPath, 5, 2, Mode::Random), {});
    ASSERT_TRUE(child.bExited) << child.strReport;
    // Four steps come from the first write and two from the blocks of the second that were written
    // whole. The partly written seventh block counts for none.
    EXPECT_EQ(child.strReport, "error: File too large\nerror: File too large\nsteps 6");
    const std::string strBytes = ReadBytes(strPath);
    EXPECT_EQ(strBytes.size(), LIMIT);
    EXPECT_TRUE(NoTwoBlocksEqual(strBytes));
}

TEST_F(CRunOnDiskTest, QuickModeBeyondTheSizeLimitShowsFileTooLargeAndKeepsTheOldFile) {
    const std::string strPath = PathOf("limited.bin");
    const std::string strOld = OldContent(5000);
    WriteBytes(strPath, strOld);
    const ChildResult child = RunInChildAfter(
        [] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{100000, RLIM_INFINITY};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "setrlimit failed";
        },
        MakeForm(strPath, 1, 2, Mode::Quick), {true});
    ASSERT_TRUE(child.bExited) << child.strReport;
    // One error rather than two, since quick mode has no separate tail to try. The question comes
    // first because the old file exists.
    EXPECT_EQ(child.strReport, g_strAsked + "error: File too large\nsteps 0");
    EXPECT_TRUE(ReadBytes(strPath) == strOld);
}

// As root every permission is granted, so the run happens in a child that is nobody.
TEST_F(CRunOnDiskTest, PermissionRefusalsShowPermissionDeniedAndWriteNothing) {
    const std::string strLocked = PathOf("locked");
    std::filesystem::create_directory(strLocked);
    // Without write permission on the folder no entry can be added to it, while reading and
    // passing through stay allowed.
    ASSERT_EQ(::chmod(strLocked.c_str(), 0555), 0);
    const std::string strReadOnly = PathOf("read-only.bin");
    const std::string strOld = OldContent(5000);
    WriteBytes(strReadOnly, strOld);
    ASSERT_EQ(::chmod(strReadOnly.c_str(), 0444), 0);

    struct Case {
        const char* szName;
        std::string strPath;
        std::deque<bool> answers;
        std::string strShown;
    };
    // The new file is refused without a question, as there is nothing to overwrite. The existing
    // one is asked about first, and the refusal appears once Yes has been given.
    const Case cases[] = {
        {"new file in a read-only folder",
         strLocked + "/new.bin",
         {},
         "error: Permission denied\nsteps 0"},
        {"read-only file after Yes",
         strReadOnly,
         {true},
         g_strAsked + "error: Permission denied\nsteps 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const ChildResult child = RunInChildAfter(
            [&] {
                std::string strWhy = DropRoot();
                // Denied for the right reason only: the folders on the way must be open to us.
                if (strWhy.empty() && ::access(m_strFolder.c_str(), X_OK) != 0) {
                    strWhy = "cannot reach the test folder";
                }
                return strWhy;
            },
            MakeForm(c.strPath, 1, 2, Mode::Zero), c.answers);
        ASSERT_TRUE(child.bExited) << child.strReport;
        EXPECT_EQ(child.strReport, c.strShown);
    }
    // Checked from the parent after both children have ended: no empty file may be left behind by
    // the refused creation.
    EXPECT_TRUE(std::filesystem::is_empty(strLocked));
    EXPECT_TRUE(ReadBytes(strReadOnly) == strOld);
}

// Refused at once, without the question: asking to overwrite a folder would alarm.
TEST_F(CRunOnDiskTest, WhatIsNotARegularFileShowsOneErrorAtOnceAndIsNeverWritten) {
    const std::string strFolder = PathOf("folder");
    std::filesystem::create_directory(strFolder);
    const std::string strFifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0666), 0);
    // A node of /dev/null's numbers, made here; where that is not permitted, it is left out.
    const std::string strNode = PathOf("node");
    const bool bNode = ::mknod(strNode.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    struct Case {
        const char* szName;
        std::string strPath;
        bool bWithReader;
    };
    // An empty path marks the device case as left out. The proc entry is there because stat
    // reports it as a regular file, so the file type alone does not give it away.
    const Case cases[] = {
        {"directory", strFolder, false},
        {"FIFO without a reader", strFifo, false},
        {"FIFO with a reader", strFifo, true},
        {"character device", bNode ? strNode : std::string(), false},
        {"file of the proc file system", "/proc/self/comm", false},
    };
    const std::string strShown =
        "error: Not a regular file: only regular files can be created or overwritten.\n";
    for (const Mode mode : {Mode::Zero, Mode::Random, Mode::Quick}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.szName) + ", " + ModeName(mode));
            // Also passes over the proc entry where that file system is not mounted. The exists
            // call looks a FIFO up without opening it, so it cannot block.
            if (c.strPath.empty() || !std::filesystem::exists(c.strPath)) {
                continue;
            }
            // Without O_NONBLOCK this open would wait for a writer. With a reader present a
            // writing open could succeed, so this is the case where stray bytes would have
            // somewhere to go.
            const int nReader =
                c.bWithReader ? ::open(c.strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            ASSERT_EQ(nReader >= 0, c.bWithReader);

            // Yes answers are at hand, yet the expected text holds no question, so a run that
            // asked before refusing would fail the comparison.
            CRecordingHost host({true, true});
            EXPECT_EQ(Run(MakeForm(c.strPath, 1, 2, mode), host), strShown);
            EXPECT_EQ(host.nSteps, 0u);

            if (nReader >= 0) {
                char cByte = 0;
                // Read gives 0 when no writer has the FIFO open and -1 when one does but nothing
                // was sent. A result of 1 would mean that a byte was written.
                EXPECT_LE(::read(nReader, &cByte, 1), 0) << "something reached the FIFO";
                ::close(nReader);
            }
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(strFolder));
    // Guards against a run that replaces the FIFO with a regular file of the same name.
    EXPECT_TRUE(std::filesystem::is_fifo(strFifo));
    // The skip comes last, so the other kinds have been checked by then and only the missing
    // device case is reported.
    if (!bNode) {
        GTEST_SKIP() << "the device node was left out: mknod is not permitted here";
    }
}

TEST_F(CRunOnDiskTest, AFileBeingWrittenByAnotherOpenerIsRefusedAfterYes) {
    const std::string strPath = PathOf("busy.bin");
    const std::string strOld = OldContent(5000);
    WriteBytes(strPath, strOld);
    // Opened through the same file system object that the runs use, and kept open across the loop,
    // so each mode meets a file that is already held.
    OpenResult holder = m_fs.OpenExisting(strPath);
    ASSERT_TRUE(holder.pFile);

    for (const Mode mode : {Mode::Zero, Mode::Random, Mode::Quick}) {
        SCOPED_TRACE(ModeName(mode));
        CRecordingHost host({true, true});
        // The question still appears, because the conflict is reported only after Yes. The second
        // answer stays unused, as the run does not ask again.
        EXPECT_EQ(Run(MakeForm(strPath, 10, 1, mode), host),
                  g_strAsked + "error: The file is in use by another program.\n");
        EXPECT_TRUE(ReadBytes(strPath) == strOld);
    }
    // The first opener still holds the file and goes on writing.
    EXPECT_FALSE(holder.pFile->Write("new", 3));
    EXPECT_FALSE(holder.pFile->Close());
    // The refused runs must not have disturbed the holder: its three bytes land at the very start
    // of the file and can be read back after the close.
    EXPECT_EQ(ReadBytes(strPath).substr(0, 3), "new");
}

}  // namespace
