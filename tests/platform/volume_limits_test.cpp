// The run on small file systems of their own, loop-mounted from images: a total beyond what a
// file there can hold, or beyond the room there, is refused before anything is made.
#include <sys/stat.h>
#include <sys/statvfs.h>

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
#include "tests/platform/fuse_fat_volume.h"
#include "tests/platform/loop_volume.h"
#include "tests/platform/platform_test_support.h"

namespace {

constexpr int32_t BYTES = 0, KB = 1, MB = 2, GB = 3, TB = 4;
const std::string g_strNoSpace = "error: No space left on device\n";

std::string TooLarge(const char* szLimit) {
    return std::string("error: The file size is too large: a file can hold at most ") + szLimit +
           " bytes.\n";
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
        return Dialogs(host);
    }

    CPosixFileSystem m_fs;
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

// ext4 gives extents, which reach 2^32 - 1 blocks; a length beyond its room is refused before
// the file is made, where the reservation would fail only after making it.
TEST_F(CVolumeLimitsTest, Ext4NamesItsExtentLimitAndRefusesAReservationBeyondItsRoomUnmade) {
    CLoopVolume volume(m_strFolder, "ext4", 100 << 20,
                       {"mkfs.ext4", "-q", "-b", "1024", "-m", "0", "-F"});
    SKIP_WITHOUT(volume);
    const std::string strPath = volume.PathOf("new.bin");
    EXPECT_EQ(Run(Form(strPath, 5, TB, false, true)), TooLarge("4.398.046.510.080"));
    EXPECT_FALSE(std::filesystem::exists(strPath));

    for (const ModeCase& mode : MODES) {
        SCOPED_TRACE(mode.szName);
        EXPECT_EQ(Run(Form(strPath, 200, MB, mode.bRandom, mode.bQuick)), g_strNoSpace);
        EXPECT_FALSE(std::filesystem::exists(strPath));
    }
    EXPECT_EQ(Run(Form(strPath, 10, GB, false, true)), g_strNoSpace);
    EXPECT_FALSE(std::filesystem::exists(strPath));
    // A second run finds nothing in its way.
    EXPECT_EQ(Run(Form(strPath, 10, MB, false, true)), "");
    struct stat status {};
    ASSERT_EQ(::stat(strPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 10240000);
    EXPECT_GE(uint64_t(status.st_blocks) * 512, 10240000u) << "the length is not reserved";
}

// FAT keeps a file's length in 32 bits.
TEST_F(CVolumeLimitsTest, VfatRefusesFourGiBUnopened) {
    CLoopVolume volume(m_strFolder, "vfat", 64 << 20, {"mkfs.vfat"});
    SKIP_WITHOUT(volume);
    const std::string strPath = volume.PathOf("big.bin");
    EXPECT_EQ(Run(Form(strPath, 4194304, KB, false, true)), TooLarge("4.294.967.295"));
    EXPECT_FALSE(std::filesystem::exists(strPath));
}

// FAT served through FUSE shows only FUSE's statfs type; its mount type tells it is fusefat's,
// which writes nothing from 2 GiB on.
TEST_F(CVolumeLimitsTest, FatThroughFusefatRefusesWhatItCannotWriteUnopenedAndTakesASmallRun) {
    CFuseFatVolume volume(m_strFolder, 64 << 20);
    SKIP_WITHOUT(volume);
    ASSERT_EQ(volume.MountType(), "fuse.fusefat");
    const std::string strPath = volume.PathOf("big.bin");
    for (const ModeCase& mode : MODES) {
        SCOPED_TRACE(mode.szName);
        EXPECT_EQ(Run(Form(strPath, 4194304, KB, mode.bRandom, mode.bQuick)),
                  TooLarge("2.147.483.648"));
        EXPECT_FALSE(std::filesystem::exists(strPath));
    }
    // The limit itself is a length it can hold: the room is what refuses it here.
    EXPECT_EQ(Run(Form(strPath, 2147483648U, BYTES, false, true)), g_strNoSpace);
    EXPECT_EQ(Run(Form(strPath, 2147483649U, BYTES, false, true)), TooLarge("2.147.483.648"));
    EXPECT_FALSE(std::filesystem::exists(strPath));
    // Written runs only: fusefat lengthens a file by writes alone and refuses a new length.
    for (const ModeCase& mode : {MODES[0], MODES[1]}) {
        SCOPED_TRACE(mode.szName);
        const std::string strSmall = volume.PathOf(std::string(mode.szName) + ".bin");
        EXPECT_EQ(Run(Form(strSmall, 1, MB, mode.bRandom, mode.bQuick)), "");
        const std::string strBytes = ReadBytes(strSmall);
        EXPECT_EQ(strBytes.size(), 1024000u);
        EXPECT_EQ(IsAllZero(strBytes), !mode.bRandom);
    }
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
