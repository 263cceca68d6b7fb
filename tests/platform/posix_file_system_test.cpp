#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <set>
#include <string>
#include <system_error>

#include "platform/entropy.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/refused_system_call.h"

namespace {

class CPosixFileSystemTest : public CTempFolderTest {
protected:
    struct stat StatOf(const std::string& strPath) {
        struct stat status {};
        EXPECT_EQ(::stat(strPath.c_str(), &status), 0) << strPath;
        return status;
    }

    // Runs body in a child on a new file in a file system of szType of the child's own,
    // mounted privately and gone when the child ends. Reports "skip: ..." where mounting is
    // not allowed.
    ChildResult RunOnPrivateMount(
        const char* szType, const char* szOptions,
        const std::function<std::string(IFile& file, const std::string& strMount)>& body) {
        const std::string strMount = PathOf(szType);
        std::filesystem::create_directory(strMount);
        return RunInChild([&]() -> std::string {
            if (const std::string strWhyNot = MountPrivately(szType, strMount, szOptions);
                !strWhyNot.empty()) {
                return strWhyNot;
            }
            OpenResult result = m_fs.CreateNew(strMount + "/file.bin");
            if (!result.pFile) {
                return "open: " + result.error.message();
            }
            return body(*result.pFile, strMount);
        });
    }

    CPosixFileSystem m_fs;
};

TEST_F(CPosixFileSystemTest, CreateNewMakesAnEmptyRegularFileThatTakesWrites) {
    const std::string strPath = PathOf("new.bin");
    OpenResult result = m_fs.CreateNew(strPath);
    ASSERT_TRUE(result.pFile) << result.error.message();
    EXPECT_FALSE(result.error);

    const mode_t umaskNow = ::umask(0);
    ::umask(umaskNow);
    const struct stat status = StatOf(strPath);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~umaskNow);

    EXPECT_FALSE(result.pFile->Write("abc", 3));
    EXPECT_FALSE(result.pFile->Close());
    EXPECT_EQ(ReadBytes(strPath), "abc");
}

TEST_F(CPosixFileSystemTest, CreateNewOnATakenNameFailsWithFileExists) {
    const std::string strPath = PathOf("taken.bin");
    WriteBytes(strPath, "old");
    OpenResult result = m_fs.CreateNew(strPath);
    EXPECT_FALSE(result.pFile);
    EXPECT_EQ(result.error, std::errc::file_exists);
    EXPECT_EQ(ReadBytes(strPath), "old");
}

TEST_F(CPosixFileSystemTest, ANameWithANulIsRefusedAndNothingBeforeTheNulIsTouched) {
    const std::string strKept = PathOf("keep.bin");
    const std::string strPath = strKept + std::string(1, '\0') + ".evil";
    OpenResult created = m_fs.CreateNew(strPath);
    EXPECT_FALSE(created.pFile);
    EXPECT_EQ(created.error, std::errc::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(strKept));

    // Refused as it stands, not taken for the file before the NUL.
    WriteBytes(strKept, "old");
    const OpenResult again = m_fs.CreateNew(strPath);
    EXPECT_FALSE(again.pFile);
    EXPECT_EQ(again.error, std::errc::invalid_argument);
    const OpenResult existing = m_fs.OpenExisting(strPath);
    EXPECT_FALSE(existing.pFile);
    EXPECT_EQ(existing.error, std::errc::invalid_argument);
    EXPECT_EQ(ReadBytes(strKept), "old");
}

TEST_F(CPosixFileSystemTest, OpenExistingReplacesBytesInPlaceWithoutCutting) {
    const std::string strPath = PathOf("old.bin");
    WriteBytes(strPath, "0123456789");
    const ino_t inode = StatOf(strPath).st_ino;

    OpenResult result = m_fs.OpenExisting(strPath);
    ASSERT_TRUE(result.pFile) << result.error.message();
    EXPECT_EQ(ReadBytes(strPath), "0123456789") << "opening must not truncate";
    EXPECT_FALSE(result.pFile->Write("ab", 2));
    EXPECT_FALSE(result.pFile->Close());

    EXPECT_EQ(ReadBytes(strPath), "ab23456789");
    EXPECT_EQ(StatOf(strPath).st_ino, inode);
}

TEST_F(CPosixFileSystemTest, OpenExistingOnAMissingNameCreatesNothing) {
    const std::string strPath = PathOf("missing.bin");
    OpenResult result = m_fs.OpenExisting(strPath);
    EXPECT_FALSE(result.pFile);
    EXPECT_EQ(result.error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(std::filesystem::exists(strPath));
}

TEST_F(CPosixFileSystemTest, AFileHeldOpenIsRefusedToEveryOtherOpenerUntilReleased) {
    struct Case {
        const char* szName;
        bool bHeldThroughCreateNew;
        bool bReleasedByClose;  // otherwise by destroying the file
    };
    const Case cases[] = {
        {"created, closed", true, true},
        {"created, destroyed", true, false},
        {"opened, closed", false, true},
        {"opened, destroyed", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string strPath = PathOf(std::string("held ") + c.szName);
        if (!c.bHeldThroughCreateNew) {
            WriteBytes(strPath, "held");
        }
        OpenResult holder =
            c.bHeldThroughCreateNew ? m_fs.CreateNew(strPath) : m_fs.OpenExisting(strPath);
        ASSERT_TRUE(holder.pFile) << holder.error.message();

        OpenResult second = m_fs.OpenExisting(strPath);
        EXPECT_FALSE(second.pFile);
        EXPECT_EQ(second.error, FileInUseError());
        EXPECT_EQ(m_fs.ErrorText(second.error), "The file is in use by another program.");

        // The lock is one any other program taking flock locks also sees.
        const int nOther = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(nOther, 0);
        EXPECT_NE(::flock(nOther, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
        ::close(nOther);

        if (c.bReleasedByClose) {
            EXPECT_FALSE(holder.pFile->Close());
        } else {
            holder.pFile.reset();
        }
        OpenResult after = m_fs.OpenExisting(strPath);
        EXPECT_TRUE(after.pFile) << after.error.message();
    }
}

// The descriptor itself, found through /proc: not inherited by programs we start, and
// blocking again once the open is past.
TEST_F(CPosixFileSystemTest, TheOpenDescriptorIsWriteOnlyBlockingAndClosedOnExec) {
    const std::string strPath = PathOf("flags.bin");
    OpenResult result = m_fs.CreateNew(strPath);
    ASSERT_TRUE(result.pFile);
    const std::filesystem::path target = std::filesystem::canonical(strPath);
    int nFd = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == target) {
            nFd = std::stoi(entry.path().filename().string());
        }
    }
    ASSERT_GE(nFd, 0);
    const int nStatusFlags = ::fcntl(nFd, F_GETFL);
    EXPECT_EQ(nStatusFlags & O_ACCMODE, O_WRONLY);
    EXPECT_EQ(nStatusFlags & (O_NONBLOCK | O_APPEND), 0);
    EXPECT_NE(::fcntl(nFd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_FALSE(result.pFile->Close());
}

TEST_F(CPosixFileSystemTest, AClosedFileClosesQuietlyAgainAndRefusesFurtherUse) {
    OpenResult result = m_fs.CreateNew(PathOf("closed.bin"));
    ASSERT_TRUE(result.pFile);
    EXPECT_FALSE(result.pFile->Close());
    EXPECT_FALSE(result.pFile->Close());
    EXPECT_EQ(result.pFile->Write("x", 1), std::errc::bad_file_descriptor);
    EXPECT_EQ(result.pFile->SetLength(10), std::errc::bad_file_descriptor);
    EXPECT_EQ(std::filesystem::file_size(PathOf("closed.bin")), 0u);
}

// The descriptor this process holds on strPath; -1 where there is none.
int DescriptorOf(const std::string& strPath) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == strPath) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

// What the file's own calls answer when the kernel answers its descriptor so: a write that
// takes nothing, which would otherwise be tried again for ever, and a close that fails, which
// can mean the bytes never reached the disk. An alarm ends a child that loops.
TEST_F(CPosixFileSystemTest, AWriteThatTakesNothingAndAFailedCloseAreErrors) {
    struct Case {
        const char* szName;
        uint32_t nCall;
        int nAnswer;
        const char* szExpected;
    };
    const Case cases[] = {
        {"a write that takes nothing", SYS_write, 0, "write: EIO"},
        {"a close that fails", SYS_close, EIO, "close: EIO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string strPath = PathOf(std::string(c.szName) + ".bin");
        const ChildResult child = RunInChild([&]() -> std::string {
            ::alarm(10);
            OpenResult result = m_fs.CreateNew(strPath);
            if (!result.pFile) {
                return "open: " + result.error.message();
            }
            if (std::string strWhy = AnswerSystemCallOn(c.nCall, DescriptorOf(strPath), c.nAnswer);
                !strWhy.empty()) {
                return "skip: " + strWhy;
            }
            const std::error_code written = result.pFile->Write("abc", 3);
            const std::error_code closed = result.pFile->Close();
            const std::error_code failed = written ? written : closed;
            // By value, not through the category: the filter still answers for the closed
            // descriptor's number, which the sanitizers' memory probe may be handed next.
            return std::string(written ? "write: " : "close: ") +
                   (failed.value() == EIO ? "EIO" : std::to_string(failed.value()));
        });
        ASSERT_TRUE(child.bExited) << "the child looped until its alarm";
        if (child.strReport.rfind("skip:", 0) == 0) {
            GTEST_SKIP() << child.strReport;
        }
        EXPECT_EQ(child.strReport, c.szExpected);
    }
}

TEST_F(CPosixFileSystemTest, WriteStoresEveryByteAndAdvances) {
    const std::string strPath = PathOf("large.bin");
    const std::string strLarge = OldContent(3 * 1024 * 1024 + 7);
    OpenResult result = m_fs.CreateNew(strPath);
    ASSERT_TRUE(result.pFile);
    EXPECT_FALSE(result.pFile->Write(strLarge.data(), strLarge.size()));
    EXPECT_FALSE(result.pFile->Write("!", 1));
    EXPECT_FALSE(result.pFile->Write("", 0));
    EXPECT_FALSE(result.pFile->Close());
    EXPECT_TRUE(ReadBytes(strPath) == strLarge + "!");
}

// The system cuts a write short at the file-size limit; the rest must then be reported as
// failed, not taken as written.
TEST_F(CPosixFileSystemTest, AWriteCutShortAtTheSizeLimitReportsFileTooLarge) {
    const std::string strPath = PathOf("limited.bin");
    const ChildResult child = RunInChild([&]() -> std::string {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return "setrlimit failed";
        }
        OpenResult result = m_fs.CreateNew(strPath);
        if (!result.pFile) {
            return "open: " + result.error.message();
        }
        const std::string strBlock(4096, 'w');
        return m_fs.ErrorText(result.pFile->Write(strBlock.data(), strBlock.size()));
    });
    ASSERT_TRUE(child.bExited);
    EXPECT_EQ(child.strReport, "File too large");
    EXPECT_EQ(ReadBytes(strPath), std::string(1000, 'w'));
}

TEST_F(CPosixFileSystemTest, SetLengthMakesTheFileExactlyThatLong) {
    struct Case {
        const char* szName;
        std::size_t nOldLength;
        uint64_t qwNewLength;
    };
    const Case cases[] = {
        {"extends an empty file", 0, 100000},
        {"extends behind the content", 3, 5000},
        {"cuts", 6, 2},
        {"cuts to nothing", 3, 0},
        {"keeps an equal length", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string strPath = PathOf(c.szName);
        const std::string strOld = OldContent(c.nOldLength);
        WriteBytes(strPath, strOld);
        OpenResult result = m_fs.OpenExisting(strPath);
        ASSERT_TRUE(result.pFile);
        EXPECT_FALSE(result.pFile->SetLength(c.qwNewLength));
        EXPECT_FALSE(result.pFile->Close());

        const std::string strNow = ReadBytes(strPath);
        ASSERT_EQ(strNow.size(), c.qwNewLength);
        const std::size_t nKept = std::min<std::size_t>(strOld.size(), c.qwNewLength);
        EXPECT_EQ(strNow.substr(0, nKept), strOld.substr(0, nKept));
        EXPECT_TRUE(IsAllZero(strNow.substr(nKept)));
    }
}

TEST_F(CPosixFileSystemTest, SetLengthReservesTheSpaceWhereTheFileSystemCan) {
    const std::string strPath = PathOf("reserved.bin");
    OpenResult result = m_fs.CreateNew(strPath);
    ASSERT_TRUE(result.pFile);
    EXPECT_FALSE(result.pFile->SetLength(1 << 20));
    EXPECT_FALSE(result.pFile->Close());

    const std::string strProbe = PathOf("probe.bin");
    const int nProbe = ::open(strProbe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(nProbe, 0);
    const bool bCanReserve = ::fallocate(nProbe, 0, 0, 4096) == 0;
    ::close(nProbe);
    const struct stat status = StatOf(strPath);
    EXPECT_EQ(status.st_size, 1 << 20);
    if (bCanReserve) {
        EXPECT_GE(static_cast<uint64_t>(status.st_blocks) * 512, 1u << 20);
    }
}

TEST_F(CPosixFileSystemTest, SetLengthBeyondWhatTheFileSystemHoldsKeepsTheOldLength) {
    const uint64_t lengths[] = {UINT64_MAX, 1ULL << 63, 1ULL << 62};
    const std::string strPath = PathOf("huge.bin");
    WriteBytes(strPath, "keep");
    OpenResult result = m_fs.OpenExisting(strPath);
    ASSERT_TRUE(result.pFile);
    for (const uint64_t qwLength : lengths) {
        SCOPED_TRACE(qwLength);
        const std::error_code error = result.pFile->SetLength(qwLength);
        EXPECT_TRUE(error == std::errc::file_too_large || error == std::errc::no_space_on_device)
            << error.message();
        EXPECT_EQ(ReadBytes(strPath), "keep");
    }
    EXPECT_FALSE(result.pFile->Close());
}

// Space runs out for real only on a small file system of our own: a tmpfs mounted in the
// child's private mount namespace, gone when the child ends.
TEST_F(CPosixFileSystemTest, RunningOutOfSpaceFailsWithTheBytesThatFitAndTheLengthKept) {
    const ChildResult child =
        RunOnPrivateMount("tmpfs", "size=64k", [&](IFile& file, const std::string& strMount) {
            const std::string strPath = strMount + "/file.bin";
            // Separate statements: the operands of + may be evaluated in any order.
            std::string strReport = m_fs.ErrorText(file.SetLength(1 << 20)) + "|";
            strReport += std::to_string(std::filesystem::file_size(strPath)) + "|";
            const std::string strBlock(1 << 20, 'w');
            strReport += m_fs.ErrorText(file.Write(strBlock.data(), strBlock.size()));
            const std::string strWritten = ReadBytes(strPath);
            strReport += "|" + std::to_string(strWritten.size()) + "|" +
                         (strWritten == std::string(strWritten.size(), 'w') ? "w" : "other");
            strReport += "|" + m_fs.ErrorText(file.SetLength(1 << 20)) + "|";
            strReport += std::to_string(std::filesystem::file_size(strPath));
            return strReport;
        });
    ASSERT_TRUE(child.bExited) << child.strReport;
    if (child.strReport.rfind("skip:", 0) == 0) {
        GTEST_SKIP() << child.strReport;
    }
    EXPECT_EQ(child.strReport,
              "No space left on device|0|No space left on device|65536|w|"
              "No space left on device|65536");
}

// ramfs cannot reserve space, so the length is set without it.
TEST_F(CPosixFileSystemTest, SetLengthWhereNothingCanBeReservedStillGivesTheLength) {
    const ChildResult child =
        RunOnPrivateMount("ramfs", "", [&](IFile& file, const std::string& strMount) {
            const std::string strProbe = strMount + "/probe.bin";
            const int nProbe = ::open(strProbe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const bool bUnsupported = ::fallocate(nProbe, 0, 0, 4096) != 0 && errno == EOPNOTSUPP;
            ::close(nProbe);
            // Separate statements: the operands of + may be evaluated in any order.
            std::string strReport = std::string(bUnsupported ? "unsupported" : "supported") + "|";
            strReport += m_fs.ErrorText(file.SetLength(1 << 20)) + "|";
            strReport += std::to_string(std::filesystem::file_size(strMount + "/file.bin"));
            return strReport;
        });
    ASSERT_TRUE(child.bExited) << child.strReport;
    if (child.strReport.rfind("skip:", 0) == 0) {
        GTEST_SKIP() << child.strReport;
    }
    EXPECT_EQ(child.strReport, "unsupported|" + std::error_code().message() + "|1048576");
}

// Makes a node in the test folder; false where this process may not (no CAP_MKNOD).
bool MakeNode(const std::string& strPath, mode_t mode, dev_t device) {
    return ::mknod(strPath.c_str(), mode | 0666, device) == 0;
}

// The names in the folder that were opened since the watch began, by anyone.
class COpenWatch {
public:
    explicit COpenWatch(const std::string& strFolder)
        : m_nFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(m_nFd, 0);
        EXPECT_GE(::inotify_add_watch(m_nFd, strFolder.c_str(), IN_OPEN), 0);
    }
    ~COpenWatch() { ::close(m_nFd); }
    COpenWatch(const COpenWatch&) = delete;
    COpenWatch& operator=(const COpenWatch&) = delete;

    std::set<std::string> Opened() {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[4096];
        ssize_t nRead = 0;
        while ((nRead = ::read(m_nFd, buffer, sizeof buffer)) > 0) {
            for (ssize_t nAt = 0; nAt < nRead;) {
                const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + nAt);
                names.insert(pEvent->len > 0 ? pEvent->name : ".");
                nAt += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
            }
        }
        return names;
    }

private:
    int m_nFd;
};

// Each kind is refused by its type before it is opened, so that opening it cannot act on a
// device (or stall on a FIFO), and whatever the question's answer would be.
TEST_F(CPosixFileSystemTest, NothingButARegularFileIsOpenedOrEvenAskedAbout) {
    std::filesystem::create_directory(PathOf("folder"));
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo(PathOf("fifo-read").c_str(), 0666), 0);
    const int nReader = ::open(PathOf("fifo-read").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(nReader, 0);
    const std::string strSocket = PathOf("socket");
    const int nSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(nSocket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(strSocket.size(), sizeof(address.sun_path));
    strSocket.copy(address.sun_path, strSocket.size());
    ASSERT_EQ(::bind(nSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // The numbers of /dev/null, which opens without a fuss, and of an absent block device.
    const bool bNodes = MakeNode(PathOf("char"), S_IFCHR, makedev(1, 3)) &&
                        MakeNode(PathOf("block"), S_IFBLK, makedev(240, 0));
    std::filesystem::create_symlink("char", PathOf("link-to-char"));
    std::filesystem::create_symlink("folder", PathOf("link-to-folder"));

    struct Case {
        const char* szName;
        bool bNeedsNodes;
    };
    const Case cases[] = {
        {"folder", false}, {"fifo", false}, {"fifo-read", false},   {"socket", false},
        {"char", true},    {"block", true}, {"link-to-char", true}, {"link-to-folder", false},
    };
    COpenWatch watch(m_strFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        if (c.bNeedsNodes && !bNodes) {
            continue;
        }
        const std::string strPath = PathOf(c.szName);
        const struct stat before = StatOf(strPath);
        // No room or limit of its folder may stand in for the refusal of what it is.
        const SpaceFacts facts = m_fs.GetSpaceFacts(strPath);
        EXPECT_EQ(facts.qwLargestFileLength, std::numeric_limits<uint64_t>::max());
        EXPECT_FALSE(facts.qwFreeBytes);
        OpenResult created = m_fs.CreateNew(strPath);
        EXPECT_FALSE(created.pFile);
        EXPECT_EQ(created.error, NotRegularFileError()) << created.error.message();
        OpenResult opened = m_fs.OpenExisting(strPath);
        EXPECT_FALSE(opened.pFile);
        EXPECT_EQ(opened.error, NotRegularFileError()) << opened.error.message();
        const struct stat after = StatOf(strPath);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(watch.Opened(), std::set<std::string>{}) << "something was opened";
    char cByte = 0;
    EXPECT_LE(::read(nReader, &cByte, 1), 0) << "something reached the FIFO";
    EXPECT_TRUE(std::filesystem::is_empty(PathOf("folder")));
    ::close(nReader);
    ::close(nSocket);
    if (!bNodes) {
        GTEST_SKIP() << "the device nodes were left out: mknod is not permitted here";
    }
}

// A link is followed to what it names: a regular file serves, a name that leads nowhere is
// not made through it.
TEST_F(CPosixFileSystemTest, ALinkToARegularFileServesAndADanglingOneIsNotFollowed) {
    WriteBytes(PathOf("target.bin"), "0123");
    std::filesystem::create_symlink("target.bin", PathOf("link"));
    std::filesystem::create_symlink("nowhere.bin", PathOf("dangling"));

    EXPECT_EQ(m_fs.CreateNew(PathOf("link")).error, std::errc::file_exists);
    OpenResult opened = m_fs.OpenExisting(PathOf("link"));
    ASSERT_TRUE(opened.pFile) << opened.error.message();
    EXPECT_FALSE(opened.pFile->Write("ab", 2));
    EXPECT_FALSE(opened.pFile->Close());
    EXPECT_EQ(ReadBytes(PathOf("target.bin")), "ab23");

    EXPECT_EQ(m_fs.CreateNew(PathOf("dangling")).error, std::errc::file_exists);
    EXPECT_EQ(m_fs.OpenExisting(PathOf("dangling")).error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(std::filesystem::exists(PathOf("nowhere.bin")));
}

// Files of the kernel's pseudo file systems take a length or a write without keeping it, or
// act on it: they are refused as the other kinds are, also as a new name in such a folder.
// Each is mounted in a child's own mount namespace, so the machine's own is not touched.
TEST_F(CPosixFileSystemTest, FilesOfTheKernelsPseudoFileSystemsAreRefusedUnopened) {
    struct Case {
        const char* szType;
        const char* szFile;  // a file the fresh mount has; null where it has none
    };
    const Case cases[] = {
        {"proc", "self/comm"},   {"sysfs", "kernel/uevent_helper"},
        {"debugfs", nullptr},    {"tracefs", nullptr},
        {"securityfs", nullptr}, {"cgroup2", "cgroup.procs"},
        {"configfs", nullptr},   {"bpf", "maps.debug"},
        {"efivarfs", nullptr},   {"binfmt_misc", "register"},
    };
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szType);
        const std::string strMount = PathOf(c.szType);
        std::filesystem::create_directory(strMount);
        const ChildResult child = RunInChild([&]() -> std::string {
            if (std::string strWhyNot = MountPrivately(c.szType, strMount, "");
                !strWhyNot.empty()) {
                return strWhyNot;
            }
            std::string strReport;
            const auto refusal = [&](const std::string& strPath) {
                struct stat before {};
                const bool bExisted = ::stat(strPath.c_str(), &before) == 0;
                std::string strResult = m_fs.CreateNew(strPath).error.message() + "|" +
                                        m_fs.OpenExisting(strPath).error.message();
                struct stat after {};
                const bool bExists = ::stat(strPath.c_str(), &after) == 0;
                if (bExists != bExisted || (bExists && after.st_mtime != before.st_mtime)) {
                    strResult += "|changed";
                }
                return strResult;
            };
            if (c.szFile != nullptr) {
                strReport += refusal(strMount + "/" + c.szFile) + "\n";
            }
            return strReport + refusal(strMount + "/new.bin");
        });
        ASSERT_TRUE(child.bExited) << child.strReport;
        if (child.strReport.rfind("skip:", 0) == 0) {
            skipped.push_back(child.strReport);
            continue;
        }
        const std::string strNotRegular = NotRegularFileError().message();
        const std::string strRefused = strNotRegular + "|" + strNotRegular;
        EXPECT_EQ(child.strReport,
                  (c.szFile != nullptr ? strRefused + "\n" : std::string()) + strRefused);
    }
    // Where the machine allows none of them, the check itself has not run.
    if (skipped.size() == std::size(cases)) {
        GTEST_SKIP() << skipped.front();
    }
    for (const std::string& strSkipped : skipped) {
        std::cout << strSkipped << "\n";
    }
}

// Those the machine has mounted anyway, as an ordinary user meets them.
TEST_F(CPosixFileSystemTest, TheMachinesOwnPseudoFilesAreRefusedToAnOrdinaryUser) {
    const std::string paths[] = {"/proc/self/comm", "/sys/class/net/lo/mtu",
                                 "/sys/fs/cgroup/cgroup.procs"};
    for (const std::string& strPath : paths) {
        SCOPED_TRACE(strPath);
        if (!std::filesystem::exists(strPath)) {
            continue;
        }
        const ChildResult child = RunInChild([&]() -> std::string {
            if (std::string strWhy = DropRoot(); !strWhy.empty()) {
                return strWhy;
            }
            return m_fs.CreateNew(strPath).error.message() + "|" +
                   m_fs.OpenExisting(strPath).error.message();
        });
        ASSERT_TRUE(child.bExited);
        EXPECT_EQ(child.strReport,
                  NotRegularFileError().message() + "|" + NotRegularFileError().message());
    }
}

// Written from the kernel's header, name by name, so that an entry lost from the table shows.
TEST(KernelFileSystemTypesTest, HoldEveryPseudoFileSystemOfTheKernelsHeaderAndNothingElse) {
    const std::set<uint32_t> expected = {
        PROC_SUPER_MAGIC,   SYSFS_MAGIC,         DEBUGFS_MAGIC,  TRACEFS_MAGIC, SECURITYFS_MAGIC,
        CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, EFIVARFS_MAGIC, BPF_FS_MAGIC,  PSTOREFS_MAGIC,
        BINFMTFS_MAGIC,     SELINUX_MAGIC,       SMACK_MAGIC,
        0x62656570,  // configfs, not in the header
        0x65735543,  // fusectl, not in the header
    };
    const std::span<const uint32_t> table = KernelFileSystemTypes();
    EXPECT_EQ(std::set<uint32_t>(table.begin(), table.end()), expected);
    EXPECT_EQ(table.size(), expected.size()) << "an entry is there twice";
}

// What the name leads to is swapped between the look at it and the open, as another program
// could: the open itself must then refuse it, and nothing reaches what it now is.
TEST_F(CPosixFileSystemTest, ANameSwappedBetweenTheCheckAndTheOpenIsRefusedOnceOpen) {
    const std::string strFifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0666), 0);
    const int nReader = ::open(strFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(nReader, 0);
    struct Case {
        const char* szName;
        std::function<void(const std::string&)> swap;
    };
    const Case cases[] = {
        {"for a FIFO with a reader",
         [&](const std::string& strPath) {
             ASSERT_EQ(::rename(strFifo.c_str(), strPath.c_str()), 0);
         }},
        {"for a link to a device",
         [](const std::string& strPath) {
             ASSERT_EQ(::unlink(strPath.c_str()), 0);
             ASSERT_EQ(::symlink("/dev/null", strPath.c_str()), 0);
         }},
        {"for a link to a file of the proc file system",
         [](const std::string& strPath) {
             ASSERT_EQ(::unlink(strPath.c_str()), 0);
             ASSERT_EQ(::symlink("/proc/self/comm", strPath.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string strPath = PathOf("swapped.bin");
        std::filesystem::remove(strPath);
        WriteBytes(strPath, "regular");
        int nSwaps = 0;
        CPosixFileSystem fileSystem([&](const std::string& strOpened) {
            ++nSwaps;
            c.swap(strOpened);
        });
        OpenResult opened = fileSystem.OpenExisting(strPath);
        EXPECT_EQ(nSwaps, 1);
        EXPECT_FALSE(opened.pFile);
        EXPECT_EQ(opened.error, NotRegularFileError()) << opened.error.message();
    }
    char cByte = 0;
    EXPECT_LE(::read(nReader, &cByte, 1), 0) << "something reached the FIFO";
    ::close(nReader);
}

// The open goes to the folder whose facts were read, even where its path leads elsewhere by
// then, and the name is not looked up by path again: a folder moved away and another put in
// its place between the check and the open take nothing of the run.
TEST_F(CPosixFileSystemTest, TheOpenGoesToTheFolderTheFactsWereReadIn) {
    std::filesystem::create_directory(PathOf("checked"));
    std::filesystem::create_directory(PathOf("elsewhere"));
    WriteBytes(PathOf("checked/old.bin"), "old");
    for (const char* szName : {"new.bin", "old.bin"}) {
        SCOPED_TRACE(szName);
        const std::string strPath = PathOf("checked/") + szName;
        const SpaceFacts facts = m_fs.GetSpaceFacts(strPath);
        std::filesystem::rename(PathOf("checked"), PathOf("moved"));
        std::filesystem::create_directory_symlink("elsewhere", PathOf("checked"));
        OpenResult opened = m_fs.CreateNew(strPath);
        if (!opened.pFile) {
            ASSERT_EQ(opened.error, std::errc::file_exists);
            opened = m_fs.OpenExisting(strPath);
        }
        ASSERT_TRUE(opened.pFile) << opened.error.message();
        EXPECT_FALSE(opened.pFile->Write("new", 3));
        EXPECT_FALSE(opened.pFile->Close());
        EXPECT_EQ(ReadBytes(PathOf("moved/") + szName), "new");
        EXPECT_TRUE(std::filesystem::is_empty(PathOf("elsewhere")));
        std::filesystem::remove(PathOf("checked"));
        std::filesystem::rename(PathOf("moved"), PathOf("checked"));
    }
}

// A name without a folder is one in the working directory, which may be a pseudo file system's.
TEST_F(CPosixFileSystemTest, ARelativeNameInsideAPseudoFileSystemsFolderIsRefused) {
    struct Case {
        const char* szFolder;
        const char* szName;
    };
    const Case cases[] = {
        {"/proc/self", "new.bin"},
        {"/proc/self", "comm"},
        {"/sys/kernel", "new.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szFolder) + " " + c.szName);
        if (!std::filesystem::is_directory(c.szFolder)) {
            continue;
        }
        // In a child: the working directory is the whole process's.
        const ChildResult child = RunInChild([&]() -> std::string {
            if (::chdir(c.szFolder) != 0) {
                return std::string("chdir: ") + std::strerror(errno);
            }
            return m_fs.CreateNew(c.szName).error.message() + "|" +
                   m_fs.OpenExisting(c.szName).error.message();
        });
        ASSERT_TRUE(child.bExited) << child.strReport;
        EXPECT_EQ(child.strReport,
                  NotRegularFileError().message() + "|" + NotRegularFileError().message());
    }
}

TEST_F(CPosixFileSystemTest, ErrorTextIsTheSystemsOwnText) {
    const std::pair<std::error_code, const char*> cases[] = {
        {std::error_code(ENOSPC, std::system_category()), "No space left on device"},
        {std::error_code(EACCES, std::system_category()), "Permission denied"},
        {std::error_code(EFBIG, std::system_category()), "File too large"},
        {std::error_code(EEXIST, std::system_category()), "File exists"},
        {NotRegularFileError(),
         "Not a regular file: only regular files can be created or overwritten."},
    };
    for (const auto& [error, szText] : cases) {
        EXPECT_EQ(m_fs.ErrorText(error), szText);
    }
    EXPECT_TRUE(NotRegularFileError()) << "it must read as a failure";
}

TEST(SystemEntropySeedTest, GivesADifferentSeedEachTimeWithNoEmptyWord) {
    const RandomSeed first = SystemEntropySeed();
    const RandomSeed second = SystemEntropySeed();
    EXPECT_NE(first, second);
    for (const RandomSeed& seed : {first, second}) {
        const std::set<uint64_t> words(seed.begin(), seed.end());
        EXPECT_EQ(words.size(), seed.size()) << "a word repeats";
        EXPECT_EQ(words.count(0), 0u);
    }
}

}  // namespace
