// The run on small file systems of their own, loop-mounted from images: a total beyond what a
// file there can hold, or beyond the room there, is refused before anything is made.
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/creation_run.h"
#include "platform/posix_file_system.h"
#include "tests/platform/platform_test_support.h"

extern char** environ;

namespace {

constexpr int32_t BYTES = 0, KB = 1, MB = 2, GB = 3, TB = 4;
const std::string g_strNoSpace = "error: No space left on device\n";

std::string TooLarge(const char* szLimit) {
    return std::string("error: The file size is too large: a file can hold at most ") + szLimit +
           " bytes.\n";
}

// A program's exit status, its output thrown away; 127 where it cannot be started.
int RunQuietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& strArg : args) {
        argv.push_back(const_cast<char*>(strArg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int nError = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0) {
        return 127;
    }
    int nStatus = 0;
    RetryOnSignal([&] { return ::waitpid(pid, &nStatus, 0); });
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128;
}

bool KernelHas(const std::string& strType) {
    std::ifstream in("/proc/filesystems");
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine.substr(strLine.find_last_of("\t ") + 1) == strType) {
            return true;
        }
    }
    return false;
}

// From the first call on, this process's mounts are its own: they go with it, and their loop
// devices with them, even where it dies before it unmounts.
const std::string& WhyNoPrivateMounts() {
    static const std::string strWhyNot = []() -> std::string {
        if (::geteuid() != 0) {
            return "needs root to mount images";
        }
        if (!std::filesystem::exists("/dev/loop-control")) {
            return "needs loop devices (/dev/loop-control is missing)";
        }
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("needs a mount namespace of its own: ") + std::strerror(errno);
        }
        return {};
    }();
    return strWhyNot;
}

// A file system made in an image in strFolder and loop-mounted there until destroyed.
class CLoopVolume {
public:
    CLoopVolume(const std::string& strFolder, const std::string& strType, uint64_t qwBytes,
                std::vector<std::string> mkfs, const std::string& strOptions = "")
        : m_strImage(strFolder + "/" + strType + ".img"), m_strRoot(strFolder + "/" + strType) {
        m_strWhyNot = WhyNoPrivateMounts();
        if (!m_strWhyNot.empty()) {
            return;
        }
        if (!KernelHas(strType)) {
            m_strWhyNot = "needs the kernel's " + strType + " driver, which it lacks here";
            return;
        }
        { std::ofstream image(m_strImage); }
        std::filesystem::create_directory(m_strRoot);
        mkfs.push_back(m_strImage);
        if (::truncate(m_strImage.c_str(), static_cast<off_t>(qwBytes)) != 0 ||
            RunQuietly(mkfs) != 0) {
            m_strWhyNot = "needs " + mkfs.front() + " to make a " + strType + " image";
            return;
        }
        const std::string strLoop = strOptions.empty() ? "loop" : "loop," + strOptions;
        if (RunQuietly({"mount", "-t", strType, "-o", strLoop, m_strImage, m_strRoot}) != 0) {
            m_strWhyNot =
                "needs loop devices: mount -o " + strLoop + " of a " + strType + " image failed";
            return;
        }
        m_bMounted = true;
    }

    // The loop device goes with the mount: mount(8) sets it to clear itself.
    ~CLoopVolume() {
        if (m_bMounted && ::umount2(m_strRoot.c_str(), 0) != 0) {
            ::umount2(m_strRoot.c_str(), MNT_DETACH);
        }
    }
    CLoopVolume(const CLoopVolume&) = delete;
    CLoopVolume& operator=(const CLoopVolume&) = delete;

    const std::string& WhyNot() const { return m_strWhyNot; }
    std::string PathOf(const std::string& strName) const { return m_strRoot + "/" + strName; }

    // What this process may still fill there, as root may.
    uint64_t FreeBytes() const {
        struct statvfs space {};
        EXPECT_EQ(::statvfs(m_strRoot.c_str(), &space), 0);
        return uint64_t{space.f_bfree} * space.f_frsize;
    }

private:
    std::string m_strImage;
    std::string m_strRoot;
    std::string m_strWhyNot;
    bool m_bMounted = false;
};

#define SKIP_WITHOUT(volume)               \
    if (!(volume).WhyNot().empty()) {      \
        GTEST_SKIP() << (volume).WhyNot(); \
    }

// CAP_SYS_RESOURCE in this process's effective set.
bool MayExceedLimits() {
    std::ifstream in("/proc/self/status");
    std::string strWord;
    while (in >> strWord && strWord != "CapEff:") {
    }
    std::string strMask;
    in >> strMask;
    return !strMask.empty() && (std::stoull(strMask, nullptr, 16) & (1ULL << 24)) != 0;
}

CreationForm Form(const std::string& strPath, uint32_t dwSize, int32_t nUnit, bool bRandom,
                  bool bQuick) {
    return {strPath, dwSize, nUnit, bRandom, bQuick};
}

class CVolumeLimitsTest : public CTempFolderTest {
protected:
    std::string Run(const CreationForm& form, std::deque<bool> answers = {}) {
        CRecordingHost host(std::move(answers));
        RunCreation(form, m_fs, host, RandomSeed{1, 2, 3, 4});
        m_nLastSteps = host.nSteps;
        return Dialogs(host);
    }

    CPosixFileSystem m_fs;
    uint64_t m_nLastSteps = 0;
};

struct ModeCase {
    const char* szName;
    bool bRandom;
    bool bQuick;
};
constexpr ModeCase MODES[] = {
    {"zeros", false, false}, {"random", true, false}, {"quick", false, true}};

// ext2 maps a file's blocks through three levels at most: with 1 KiB blocks, about 16 GiB.
TEST_F(CVolumeLimitsTest, Ext2With1KiBBlocksRefusesATotalBeyondItsLargestFileUnopened) {
    CLoopVolume volume(m_strFolder, "ext2", 64 << 20, {"mkfs.ext2", "-q", "-b", "1024", "-F"});
    SKIP_WITHOUT(volume);
    for (const ModeCase& mode : MODES) {
        SCOPED_TRACE(mode.szName);
        const std::string strPath = volume.PathOf("big.bin");
        EXPECT_EQ(Run(Form(strPath, 20, GB, mode.bRandom, mode.bQuick)),
                  TooLarge("17.247.252.480"));
        EXPECT_FALSE(std::filesystem::exists(strPath));
    }
    // The limit itself is a length such a file can have: the room is what refuses it here.
    const std::string strPath = volume.PathOf("big.bin");
    EXPECT_EQ(Run(Form(strPath, 16843020, KB, false, true)), g_strNoSpace);
    EXPECT_EQ(Run(Form(strPath, 16843021, KB, false, true)), TooLarge("17.247.252.480"));
    EXPECT_FALSE(std::filesystem::exists(strPath));
}

// ext2 cannot reserve: a length alone would give a sparse file that the disk cannot fill, and
// a write would fill the disk before it failed.
TEST_F(CVolumeLimitsTest, Ext2RefusesWhatDoesNotFitItsRoomBeforeAnythingIsMade) {
    CLoopVolume volume(m_strFolder, "ext2", 100 << 20,
                       {"mkfs.ext2", "-q", "-b", "1024", "-m", "0", "-F"});
    SKIP_WITHOUT(volume);
    const uint64_t qwFree = volume.FreeBytes();
    const std::string strPath = volume.PathOf("new.bin");
    EXPECT_EQ(Run(Form(strPath, 10, GB, false, true)), g_strNoSpace);
    EXPECT_FALSE(std::filesystem::exists(strPath));
    for (const ModeCase& mode : MODES) {
        SCOPED_TRACE(mode.szName);
        EXPECT_EQ(Run(Form(strPath, 200, MB, mode.bRandom, mode.bQuick)), g_strNoSpace);
        EXPECT_FALSE(std::filesystem::exists(strPath));
        EXPECT_EQ(volume.FreeBytes(), qwFree) << "something was written";
    }
    // Within the room, a length without reserved space is still what was asked.
    EXPECT_EQ(Run(Form(strPath, 50, MB, false, true)), "");
    EXPECT_EQ(std::filesystem::file_size(strPath), 51200000u);
}

// The blocks of the file being overwritten are written over again, so they count as room.
TEST_F(CVolumeLimitsTest, AnOverwriteCountsTheOldFilesBlocksAsRoom) {
    CLoopVolume volume(m_strFolder, "ext2", 100 << 20,
                       {"mkfs.ext2", "-q", "-b", "1024", "-m", "0", "-F"});
    SKIP_WITHOUT(volume);
    const std::string strOld = volume.PathOf("old.bin");
    WriteBytes(strOld, std::string(40 << 20, 'o'));
    // A filler leaves about 20 MB: 50 Mb fits only with the old file's 40 MiB.
    const uint64_t qwFiller = volume.FreeBytes() - 20000000;
    WriteBytes(volume.PathOf("filler.bin"), std::string(qwFiller, 'f'));
    ASSERT_LT(volume.FreeBytes(), 51200000u);

    const std::string strNew = volume.PathOf("new.bin");
    EXPECT_EQ(Run(Form(strNew, 50, MB, false, false)), g_strNoSpace);
    EXPECT_FALSE(std::filesystem::exists(strNew));

    EXPECT_EQ(Run(Form(strOld, 50, MB, false, false), {true}),
              std::string("ask: ") + OVERWRITE_QUESTION + "\n");
    const std::string strBytes = ReadBytes(strOld);
    EXPECT_EQ(strBytes.size(), 51200000u);
    EXPECT_TRUE(IsAllZero(strBytes));
}

// ext2 keeps blocks back that only root, and a user the mount names, may fill.
TEST_F(CVolumeLimitsTest, TheBlocksKeptBackAreRoomForRootAndTheUserTheMountNames) {
    struct Case {
        const char* szOptions;
        bool bForNobody;
    };
    for (const Case& c : {Case{"", false}, Case{"resuid=65534", true}}) {
        SCOPED_TRACE(c.szOptions);
        CLoopVolume volume(m_strFolder, "ext2", 100 << 20,
                           {"mkfs.ext2", "-q", "-b", "1024", "-m", "5", "-F"}, c.szOptions);
        SKIP_WITHOUT(volume);
        ASSERT_EQ(::chmod(volume.PathOf("").c_str(), 0777), 0);
        struct statvfs space {};
        ASSERT_EQ(::statvfs(volume.PathOf("").c_str(), &space), 0);
        const uint64_t qwForAnyone = uint64_t{space.f_bavail} * space.f_frsize;
        const auto dwTotal =
            static_cast<uint32_t>(qwForAnyone + (volume.FreeBytes() - qwForAnyone) / 2);
        const std::string strPath = volume.PathOf("zeros.bin");

        const ChildResult child = RunInChild([&]() -> std::string {
            if (std::string strWhy = DropRoot(); !strWhy.empty()) {
                return strWhy;
            }
            return Run(Form(strPath, dwTotal, BYTES, false, false));
        });
        ASSERT_TRUE(child.bExited) << child.strReport;
        EXPECT_EQ(child.strReport, c.bForNobody ? "" : g_strNoSpace);
        EXPECT_EQ(std::filesystem::exists(strPath), c.bForNobody);
        std::filesystem::remove(strPath);

        // Root, unless it is the user the mount names, needs the right to exceed limits.
        if (c.bForNobody && !MayExceedLimits()) {
            EXPECT_EQ(Run(Form(strPath, dwTotal, BYTES, false, false)), g_strNoSpace);
            EXPECT_FALSE(std::filesystem::exists(strPath));
        } else {
            EXPECT_EQ(Run(Form(strPath, dwTotal, BYTES, false, false)), "");
            EXPECT_EQ(std::filesystem::file_size(strPath), dwTotal);
        }
    }
}

// ext4 gives extents, which reach 2^32 - 1 blocks, and reserves space itself: a length beyond
// its room fails in the file system, which leaves the new file empty rather than sparse.
TEST_F(CVolumeLimitsTest, Ext4NamesItsExtentLimitAndAnswersForAReservationItself) {
    CLoopVolume volume(m_strFolder, "ext4", 100 << 20,
                       {"mkfs.ext4", "-q", "-b", "1024", "-m", "0", "-F"});
    SKIP_WITHOUT(volume);
    const std::string strPath = volume.PathOf("new.bin");
    EXPECT_EQ(Run(Form(strPath, 5, TB, false, true)), TooLarge("4.398.046.510.080"));
    EXPECT_FALSE(std::filesystem::exists(strPath));

    for (const ModeCase& mode : {MODES[0], MODES[1]}) {
        SCOPED_TRACE(mode.szName);
        EXPECT_EQ(Run(Form(strPath, 200, MB, mode.bRandom, false)), g_strNoSpace);
        EXPECT_FALSE(std::filesystem::exists(strPath));
    }

    EXPECT_EQ(Run(Form(strPath, 10, GB, false, true)), g_strNoSpace);
    struct stat status {};
    ASSERT_EQ(::stat(strPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(status.st_blocks, 0);
}

// FAT keeps a file's length in 32 bits.
TEST_F(CVolumeLimitsTest, VfatRefusesFourGiBUnopened) {
    CLoopVolume volume(m_strFolder, "vfat", 64 << 20, {"mkfs.vfat"});
    SKIP_WITHOUT(volume);
    const std::string strPath = volume.PathOf("big.bin");
    EXPECT_EQ(Run(Form(strPath, 4194304, KB, false, true)), TooLarge("4.294.967.295"));
    EXPECT_FALSE(std::filesystem::exists(strPath));
}

// Marks a folder for compression, as chattr +c does: its new files are compressed.
bool MarkCompressed(const std::string& strFolder) {
    const int nFd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFd < 0) {
        return false;
    }
    long nFlags = 0;
    bool bMarked = ::ioctl(nFd, FS_IOC_GETFLAGS, &nFlags) == 0;
    nFlags |= FS_COMPR_FL;
    bMarked = bMarked && ::ioctl(nFd, FS_IOC_SETFLAGS, &nFlags) == 0;
    ::close(nFd);
    return bMarked;
}

// Zeros compress to next to nothing: on btrfs with compression, by the mount or by the folder,
// a total beyond the free space goes ahead and fits; without it, the same total is refused.
TEST_F(CVolumeLimitsTest, BtrfsWithCompressionTakesATotalBeyondItsFreeSpace) {
    struct Case {
        const char* szName;
        const char* szOptions;
        bool bFolderMarked;
        bool bRefused;
    };
    const Case cases[] = {
        {"mounted with compression", "compress", false, false},
        {"a folder marked for compression", "", true, false},
        {"no compression", "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CLoopVolume volume(m_strFolder, "btrfs", 200 << 20, {"mkfs.btrfs", "-q", "-f"},
                           c.szOptions);
        SKIP_WITHOUT(volume);
        const std::string strFolder = volume.PathOf("folder");
        std::filesystem::create_directory(strFolder);
        if (c.bFolderMarked) {
            ASSERT_TRUE(MarkCompressed(strFolder)) << std::strerror(errno);
        }
        const std::string strPath = strFolder + "/zeros.bin";
        const auto dwTotal = static_cast<uint32_t>(volume.FreeBytes() + (64 << 20));
        const std::string strShown = Run(Form(strPath, dwTotal, BYTES, false, false));
        if (c.bRefused) {
            EXPECT_EQ(strShown, g_strNoSpace);
            EXPECT_FALSE(std::filesystem::exists(strPath));
        } else {
            EXPECT_EQ(strShown, "");
            EXPECT_EQ(std::filesystem::file_size(strPath), dwTotal);
        }
    }
}

}  // namespace
