// The room check where a file system's free count alone misleads: a file mapped as ext3 maps
// it, an overlay's layers, blocks shared with another file, blocks kept back from root, a
// read-only mount, and a quick run that would leave a file made for nothing.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/creation_run.h"
#include "platform/posix_file_system.h"
#include "platform/space_facts.h"
#include "tests/platform/loop_volume.h"
#include "tests/platform/platform_test_support.h"

namespace {

constexpr uint64_t MIB = 1 << 20;
const std::string g_strNoSpace = "error: No space left on device\n";
const std::string g_strAsked = std::string("ask: ") + OVERWRITE_QUESTION + "\n";

// One run as the window, the command line and the bench make it: a file system of its own.
std::string RunOnce(const std::string& strPath, uint64_t qwTotal, bool bQuick,
                    std::deque<bool> answers = {}) {
    CPosixFileSystem fileSystem;
    CRecordingHost host(std::move(answers));
    RunCreation(CreationRequest{strPath, qwTotal, false, bQuick}, fileSystem, host,
                RandomSeed{1, 2, 3, 4});
    return Dialogs(host);
}

bool Exists(const std::string& strPath) {
    struct stat status {};
    return ::lstat(strPath.c_str(), &status) == 0;
}

// What a child reports where it could not mount; the parent then skips.
bool Skipped(const ChildResult& child) {
    return child.strReport.rfind("skip:", 0) == 0;
}

#define SKIP_OR_EXPECT_CHILD(child, expected)          \
    ASSERT_TRUE((child).bExited) << (child).strReport; \
    if (Skipped(child)) {                              \
        GTEST_SKIP() << (child).strReport;             \
    }                                                  \
    EXPECT_EQ((child).strReport, expected)

class CSpaceCheckTest : public CTempFolderTest {};

// A refused quick run makes nothing, so a second one is refused the same way rather than
// asking about a file the first left behind; the largest length a file can have is no room.
TEST_F(CSpaceCheckTest, AQuickRunThatCannotFitMakesNothingOnATmpfs) {
    const ChildResult child = RunInChild([&]() -> std::string {
        if (std::string strWhy = MountPrivately("tmpfs", m_strFolder, "size=8m"); !strWhy.empty()) {
            return strWhy;
        }
        const std::string strPath = PathOf("quick.bin");
        std::string strReport;
        for (const uint64_t qwTotal :
             {uint64_t{20480000}, uint64_t{20480000},
              static_cast<uint64_t>(std::numeric_limits<int64_t>::max())}) {
            strReport += RunOnce(strPath, qwTotal, true) + (Exists(strPath) ? "made\n" : "-\n");
        }
        // Within the room the length is reserved as before.
        strReport += RunOnce(strPath, 4 * MIB, true);
        struct stat status {};
        ::stat(strPath.c_str(), &status);
        return strReport + std::to_string(status.st_size) + " " +
               std::to_string(uint64_t(status.st_blocks) * 512);
    });
    SKIP_OR_EXPECT_CHILD(
        child, g_strNoSpace + "-\n" + g_strNoSpace + "-\n" + g_strNoSpace + "-\n4194304 4194304");
}

// Nothing can be written on a read-only mount, room or not: the system's reason for that is
// the one shown, for a new file and for an overwrite alike.
TEST_F(CSpaceCheckTest, AReadOnlyFileSystemSaysSoRatherThanThatItIsFull) {
    const ChildResult child = RunInChild([&]() -> std::string {
        if (std::string strWhy = MountPrivately("tmpfs", m_strFolder, "size=8m"); !strWhy.empty()) {
            return strWhy;
        }
        WriteBytes(PathOf("old.bin"), OldContent(MIB));
        if (::mount(nullptr, m_strFolder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return std::string("skip: cannot remount read-only: ") + std::strerror(errno);
        }
        return RunOnce(PathOf("new.bin"), 20 * MIB, false) +
               RunOnce(PathOf("new.bin"), 20 * MIB, true) +
               RunOnce(PathOf("old.bin"), 20 * MIB, false, {true});
    });
    const std::string strReadOnly = "error: " + ErrnoText(EROFS) + "\n";
    SKIP_OR_EXPECT_CHILD(child, strReadOnly + strReadOnly + g_strAsked + strReadOnly);
}

// An ext4 file made before the volume had extents keeps its ext3 block map and cannot reserve,
// though its folder, made since, has extents: its own flag is what tells.
TEST_F(CSpaceCheckTest, AnExt4FileMappedAsExt3IsHeldToTheRoomInQuickMode) {
    const std::string strSeed = PathOf("seed");
    std::filesystem::create_directory(strSeed);
    WriteBytes(strSeed + "/old.bin", OldContent(MIB));
    // Made as ext3 from the seed folder, then given extents: the old file keeps its block map.
    CLoopVolume volume(
        m_strFolder, "ext4", 64 << 20,
        {"sh", "-c", "mkfs.ext3 -q -b 1024 -F -d \"$0\" \"$1\" && tune2fs -O extent \"$1\"",
         strSeed});
    SKIP_WITHOUT(volume);
    const std::string strFolder = volume.PathOf("folder");
    std::filesystem::create_directory(strFolder);
    const std::string strOld = strFolder + "/old.bin";
    std::filesystem::rename(volume.PathOf("old.bin"), strOld);

    EXPECT_FALSE(SpaceFactsOf(strOld).bReservesSpace) << "the block-mapped file";
    EXPECT_TRUE(SpaceFactsOf(strFolder + "/new.bin").bReservesSpace) << "a new file of extents";
    EXPECT_FALSE(SpaceFactsOf(volume.PathOf("new.bin")).bReservesSpace)
        << "a new file in the folder made as ext3";

    EXPECT_EQ(RunOnce(strOld, 10240000000, true, {true}), g_strNoSpace);
    struct stat status {};
    ASSERT_EQ(::stat(strOld.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, static_cast<off_t>(MIB)) << "a sparse file was passed off as space";
    EXPECT_EQ(ReadBytes(strOld), OldContent(MIB));
}

// resv_strict keeps the blocks kept back from root as well (root has them otherwise, as the
// user they are kept for): a run that fits only with them is refused before anything is made,
// instead of failing part-way.
TEST_F(CSpaceCheckTest, Ext4MountedResvStrictKeepsItsReservedBlocksFromRoot) {
    struct Case {
        const char* szOptions;
        bool bRefused;
    };
    for (const Case& c : {Case{"resv_strict", true}, Case{"", false}}) {
        SCOPED_TRACE(c.szOptions);
        CLoopVolume volume(m_strFolder, "ext4", 64 << 20,
                           {"mkfs.ext4", "-q", "-b", "1024", "-m", "10", "-F"}, c.szOptions);
        SKIP_WITHOUT(volume);
        struct statvfs space {};
        ASSERT_EQ(::statvfs(volume.PathOf("").c_str(), &space), 0);
        const uint64_t qwForAnyone = uint64_t{space.f_bavail} * space.f_frsize;
        const uint64_t qwTotal = qwForAnyone + (volume.FreeBytes() - qwForAnyone) / 2;
        const std::string strPath = volume.PathOf("zeros.bin");
        EXPECT_EQ(RunOnce(strPath, qwTotal, false), c.bRefused ? g_strNoSpace : "");
        EXPECT_EQ(Exists(strPath), !c.bRefused);
    }
}

// XFS shares a copied file's extents with its original: overwriting them takes new blocks, so
// they are no room, and a run that needs them is refused with the old bytes untouched.
TEST_F(CSpaceCheckTest, XfsExtentsSharedWithAnotherFileAreNoRoom) {
    CLoopVolume volume(m_strFolder, "xfs", 320 << 20, {"mkfs.xfs", "-q", "-f", "-m", "reflink=1"});
    SKIP_WITHOUT(volume);
    const std::string strOriginal = volume.PathOf("original.bin");
    const std::string strCopy = volume.PathOf("copy.bin");
    WriteBytes(strOriginal, OldContent(64 * MIB));
    {
        const int nFrom = ::open(strOriginal.c_str(), O_RDONLY | O_CLOEXEC);
        const int nTo = ::open(strCopy.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const bool bCloned = nFrom >= 0 && nTo >= 0 && ::ioctl(nTo, FICLONE, nFrom) == 0;
        const int nErrno = errno;
        ::close(nFrom);
        ::close(nTo);
        if (!bCloned) {
            GTEST_SKIP() << "needs reflinks on XFS: " << std::strerror(nErrno);
        }
    }
    ::sync();
    EXPECT_EQ(SpaceFactsOf(strCopy).qwHeldBytes, 0u) << "every extent is shared";
    const SpaceFacts alone = SpaceFactsOf(volume.PathOf("new.bin"));
    ASSERT_TRUE(alone.qwFreeBytes);
    // Reserved space leaves 32 MiB, short of the copy's 64 MiB.
    const std::string strFiller = volume.PathOf("filler.bin");
    const int nFiller = ::open(strFiller.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(nFiller, 0);
    ASSERT_EQ(::posix_fallocate(nFiller, 0, static_cast<off_t>(*alone.qwFreeBytes - 32 * MIB)), 0);
    ::close(nFiller);

    EXPECT_EQ(RunOnce(strCopy, 64 * MIB, false, {true}), g_strNoSpace);
    EXPECT_EQ(ReadBytes(strCopy), OldContent(64 * MIB)) << "the old bytes were written over";
}

// An overlay writes to its upper layer, whose room is what counts. A file still in the lower
// one frees nothing there, and opening it to write copies it up whole first.
TEST_F(CSpaceCheckTest, AnOverlaysUpperLayerIsTheRoomAndALowerFileIsCopiedUpFirst) {
    if (!KernelHas("overlay")) {
        GTEST_SKIP() << "needs the kernel's overlay driver";
    }
    for (const char* szFolder : {"lower", "upper", "merged"}) {
        std::filesystem::create_directory(PathOf(szFolder));
    }
    const ChildResult child = RunInChild([&]() -> std::string {
        if (std::string strWhy = MountPrivately("tmpfs", PathOf("lower"), "size=100m");
            !strWhy.empty()) {
            return strWhy;
        }
        if (std::string strWhy = MountPrivately("tmpfs", PathOf("upper"), "size=40m");
            !strWhy.empty()) {
            return strWhy;
        }
        WriteBytes(PathOf("lower/20.bin"), OldContent(20 * MIB));
        WriteBytes(PathOf("lower/60.bin"), OldContent(60 * MIB));
        std::filesystem::create_directory(PathOf("upper/data"));
        std::filesystem::create_directory(PathOf("upper/work"));
        const std::string strOptions = "lowerdir=" + PathOf("lower") +
                                       ",upperdir=" + PathOf("upper/data") +
                                       ",workdir=" + PathOf("upper/work");
        if (::mount("overlay", PathOf("merged").c_str(), "overlay", 0, strOptions.c_str()) != 0) {
            return std::string("skip: cannot mount an overlay: ") + std::strerror(errno);
        }
        const std::string str20 = PathOf("merged/20.bin");
        const std::string str60 = PathOf("merged/60.bin");
        std::string strReport =
            "copied " + std::to_string(SpaceFactsOf(str20).qwCopiedBytes) + "\n";
        // 55 MiB over the 20 MiB one: the upper layer has 40.
        strReport += RunOnce(str20, 55 * MIB, false, {true});
        // 30 MiB over the 60 MiB one: its copy alone does not fit.
        strReport += RunOnce(str60, 30 * MIB, false, {true});
        strReport += Exists(PathOf("upper/data/20.bin")) || Exists(PathOf("upper/data/60.bin"))
                         ? "copied up\n"
                         : "nothing copied\n";
        strReport += ReadBytes(str20) == OldContent(20 * MIB) ? "intact\n" : "written over\n";
        // 30 MiB over the 20 MiB one fits once copied: the copy is written over.
        strReport += RunOnce(str20, 30 * MIB, false, {true});
        const std::string strBytes = ReadBytes(str20);
        strReport += std::to_string(strBytes.size()) + (IsAllZero(strBytes) ? " zeros\n" : "\n");
        const SpaceFacts facts = SpaceFactsOf(str20);
        strReport += "copied " + std::to_string(facts.qwCopiedBytes) + " held " +
                     std::to_string(facts.qwHeldBytes);
        ::umount2(PathOf("merged").c_str(), MNT_DETACH);
        return strReport;
    });
    SKIP_OR_EXPECT_CHILD(child, "copied 20971520\n" + g_strNoSpace + g_strNoSpace +
                                    "nothing copied\nintact\n" + g_strAsked +
                                    "31457280 zeros\ncopied 0 held 31457280");
}

// The lines of an strace log before the first one that opens strName for writing, and how
// many of them name strFolder and strName (the program's own arguments and a readlink's
// answer look nothing up).
struct Namings {
    int nFolder = 0;
    int nName = 0;
    bool bOpened = false;
};

Namings NamingsBeforeTheWritingOpen(const std::string& strLog, const std::string& strFolder,
                                    const std::string& strName) {
    Namings namings;
    std::istringstream in(strLog);
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine.find("readlink(") != std::string::npos ||
            strLine.find("execve(") != std::string::npos) {
            continue;
        }
        const bool bName = strLine.find("\"" + strName + "\"") != std::string::npos ||
                           strLine.find("/" + strName + "\"") != std::string::npos;
        namings.nFolder += strLine.find("\"" + strFolder + "\"") != std::string::npos ||
                           strLine.find("\"" + strFolder + "/") != std::string::npos;
        namings.nName += bName;
        if (bName && strLine.find("O_WRONLY") != std::string::npos) {
            namings.bOpened = true;
            break;
        }
    }
    return namings;
}

// The name and its folder are each looked up where the facts are read and once more at most,
// so that no other program can change what they lead to in between unseen; a new file and an
// overwrite alike, as the bench runs them.
TEST_F(CSpaceCheckTest, TheFolderAndTheNameAreEachNamedAtMostTwiceBeforeTheOpen) {
    if (RunQuietly({"strace", "-V"}) != 0) {
        GTEST_SKIP() << "needs strace";
    }
    const std::string strLog = PathOf("strace.log");
    const std::string strPath = PathOf("target.bin");
    for (const char* szCase : {"new", "overwrite"}) {
        SCOPED_TRACE(szCase);
        std::filesystem::remove(strLog);
        // Its exit status is the bench's, which a leak check that cannot work under ptrace may
        // spoil: the log tells whether it followed.
        RunQuietly({"strace", "-f", "-qq", "-s", "4096", "-e", "trace=%file,%desc", "-o", strLog,
                    VANTOR_BENCH_PATH, "--yes", "1", "Mb", strPath});
        // Under an emulator the bench is no program of this machine's: its exec fails.
        const std::string strTrace = ReadBytes(strLog);
        const std::size_t nExec = strTrace.find("execve(");
        const std::size_t nResult =
            nExec == std::string::npos ? nExec : strTrace.find(") = ", nExec);
        if (nResult == std::string::npos || strTrace.compare(nResult, 5, ") = 0") != 0) {
            GTEST_SKIP() << "strace could not start the bench here: "
                         << strTrace.substr(0, strTrace.find('\n'));
        }
        const Namings namings =
            NamingsBeforeTheWritingOpen(ReadBytes(strLog), m_strFolder, "target.bin");
        EXPECT_TRUE(namings.bOpened) << ReadBytes(strLog);
        EXPECT_LE(namings.nFolder, 2) << ReadBytes(strLog);
        EXPECT_LE(namings.nName, 2) << ReadBytes(strLog);
        EXPECT_EQ(std::filesystem::file_size(strPath), 1024000u);
    }
}

}  // namespace
