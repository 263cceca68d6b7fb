// What the platform tells the run of a path's file system before anything is opened.
#include "platform/space_facts.h"

#include <linux/magic.h>
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/volume_facts.h"
#include "tests/platform/platform_test_support.h"

namespace {

constexpr uint64_t SIGNED_LARGEST = 9223372036854775807ULL;

TEST(LargestFileLengthOnTest, EachFileSystemsLimitAndTheSigned64BitLengthElsewhere) {
    struct Case {
        const char* szName;
        uint32_t dwType;
        const char* szMountType;
        uint64_t qwBlockSize;
        uint64_t qwLargest;
    };
    // ext: 12 blocks, then one to three levels of 4-byte block numbers; ext4 also extents of
    // 2^32 - 1 blocks, the larger of the two where it cannot be told which a file gets.
    const Case cases[] = {
        {"FAT", MSDOS_SUPER_MAGIC, "vfat", 4096, 4294967295ULL},
        {"ext2, 1 KiB blocks", EXT4_SUPER_MAGIC, "ext2", 1024, 17247252480ULL},
        {"ext3, 1 KiB blocks", EXT4_SUPER_MAGIC, "ext3", 1024, 17247252480ULL},
        {"ext2, 4 KiB blocks", EXT4_SUPER_MAGIC, "ext2", 4096, 4402345721856ULL},
        {"ext4, 1 KiB blocks", EXT4_SUPER_MAGIC, "ext4", 1024, 4398046510080ULL},
        {"ext4, 4 KiB blocks", EXT4_SUPER_MAGIC, "ext4", 4096, 17592186040320ULL},
        {"ext4, 64 KiB blocks: the block map reaches further", EXT4_SUPER_MAGIC, "ext4", 65536,
         288247969412284416ULL},
        {"ext, mount type unknown", EXT4_SUPER_MAGIC, "", 1024, 4398046510080ULL},
        {"ext, a block size no ext has", EXT4_SUPER_MAGIC, "ext2", 3000, SIGNED_LARGEST},
        {"tmpfs", TMPFS_MAGIC, "tmpfs", 4096, SIGNED_LARGEST},
        {"btrfs", BTRFS_SUPER_MAGIC, "btrfs", 4096, SIGNED_LARGEST},
        {"xfs", XFS_SUPER_MAGIC, "xfs", 4096, SIGNED_LARGEST},
        {"FAT through fusefat, which writes nothing from 2 GiB on", FUSE_SUPER_MAGIC,
         "fuse.fusefat", 1024, 2147483648ULL},
        {"exFAT or NTFS through FUSE on a device", FUSE_SUPER_MAGIC, "fuseblk", 4096,
         SIGNED_LARGEST},
        {"exFAT through FUSE", FUSE_SUPER_MAGIC, "fuse.exfat", 4096, SIGNED_LARGEST},
        {"a FUSE server with a name of its own", FUSE_SUPER_MAGIC, "fuse", 4096, SIGNED_LARGEST},
        {"another FUSE server", FUSE_SUPER_MAGIC, "fuse.sshfs", 4096, SIGNED_LARGEST},
        {"FUSE, mount type unknown", FUSE_SUPER_MAGIC, "", 4096, SIGNED_LARGEST},
        {"fusefat's name on a file system that is not FUSE", TMPFS_MAGIC, "fuse.fusefat", 4096,
         SIGNED_LARGEST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(LargestFileLengthOn(c.dwType, c.szMountType, c.qwBlockSize), c.qwLargest);
    }
}

TEST(MountHoldingTest, TheLongestMountPointAboveThePathTheLaterOfTwo) {
    const std::string strTable =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "30 22 0:40 / /data rw,noatime shared:5 - btrfs /dev/sdb rw,compress=zstd:3\n"
        "31 22 0:41 / /data2 rw - xfs /dev/sdc rw\n"
        "32 30 7:0 / /data/with\\040space rw - ext2 /dev/loop0 rw\n"
        "not a line of the table\n"
        "33 22 0:42 / /mnt rw - tmpfs tmpfs rw\n"
        "34 22 0:43 / /mnt rw - ramfs ramfs rw\n";
    struct Case {
        const char* szPath;
        const char* szMountPoint;
        const char* szType;
    };
    const Case cases[] = {
        {"/etc/passwd", "/", "ext4"},  {"/data", "/data", "btrfs"},
        {"/data/f", "/data", "btrfs"}, {"/data2/f", "/data2", "xfs"},
        {"/datax/f", "/", "ext4"},     {"/data/with space/f", "/data/with space", "ext2"},
        {"/mnt/f", "/mnt", "ramfs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szPath);
        const std::optional<MountEntry> mount = MountHolding(strTable, c.szPath);
        ASSERT_TRUE(mount);
        EXPECT_EQ(mount->strMountPoint, c.szMountPoint);
        EXPECT_EQ(mount->strType, c.szType);
    }
    // The mount's options and then the file system's.
    EXPECT_EQ(MountHolding(strTable, "/data/f")->options,
              (std::vector<std::string>{"rw", "noatime", "rw", "compress=zstd:3"}));
    EXPECT_FALSE(MountHolding("", "/f"));
    EXPECT_FALSE(MountHolding(strTable, "relative/f"));
}

TEST(OptionsCompressTest, CompressionAskedOfTheFileSystem) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"rw", "compress=zstd:3"}, true},
        {{"compress-force=lzo"}, true},
        {{"compress"}, true},
        {{"compress=no"}, false},
        {{"rw", "relatime", "space_cache=v2"}, false},
        {{"nocompress"}, false},
        {{}, false},
    };
    for (const auto& [options, bCompresses] : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        EXPECT_EQ(OptionsCompress(options), bCompresses);
    }
}

class CSpaceFactsTest : public CTempFolderTest {};

TEST_F(CSpaceFactsTest, AllocatedBytesAreTheBlocksNotTheLength) {
    const std::string strWritten = PathOf("written.bin");
    WriteBytes(strWritten, OldContent(1 << 20));
    const std::string strSparse = PathOf("sparse.bin");
    WriteBytes(strSparse, "");
    ASSERT_EQ(::truncate(strSparse.c_str(), 1 << 20), 0);

    EXPECT_GE(AllocatedBytes(strWritten).value_or(0), 1u << 20);
    ASSERT_TRUE(AllocatedBytes(strSparse));
    EXPECT_LT(*AllocatedBytes(strSparse), 1u << 20);
    EXPECT_FALSE(AllocatedBytes(PathOf("missing.bin")));
}

// On a tmpfs of its own, whose blocks are pages of 4 KiB, the allocated bytes are exact: the
// report and the room an overwrite frees read the same count.
TEST_F(CSpaceFactsTest, AllocatedBytesAreExactToTheByte) {
    const ChildResult child = RunInChild([&]() -> std::string {
        if (std::string strWhyNot = MountPrivately("tmpfs", m_strFolder, "size=8m");
            !strWhyNot.empty()) {
            return strWhyNot;
        }
        WriteBytes(PathOf("page.bin"), OldContent(4096));
        WriteBytes(PathOf("more.bin"), OldContent((1 << 20) + 1));
        WriteBytes(PathOf("sparse.bin"), "");
        if (::truncate(PathOf("sparse.bin").c_str(), 1 << 20) != 0) {
            return "truncate failed";
        }
        std::string strReport;
        for (const char* szName : {"page.bin", "more.bin", "sparse.bin"}) {
            strReport += std::to_string(AllocatedBytes(PathOf(szName)).value_or(1)) + "/" +
                         std::to_string(SpaceFactsOf(PathOf(szName)).qwHeldBytes) + " ";
        }
        return strReport;
    });
    ASSERT_TRUE(child.bExited) << child.strReport;
    if (child.strReport.rfind("skip:", 0) == 0) {
        GTEST_SKIP() << child.strReport;
    }
    EXPECT_EQ(child.strReport, "4096/4096 1052672/1052672 0/0 ");
}

TEST_F(CSpaceFactsTest, FileSystemTypeNamesForWhatThisMachineHas) {
    EXPECT_EQ(FileSystemTypeName("/proc/self/comm"), "unknown");
    EXPECT_EQ(FileSystemTypeName(PathOf("missing/f")), "unknown");
    const ChildResult child = RunInChild([&]() -> std::string {
        if (std::string strWhyNot = MountPrivately("tmpfs", m_strFolder, "size=1m");
            !strWhyNot.empty()) {
            return strWhyNot;
        }
        return FileSystemTypeName(m_strFolder) + "|" + FileSystemTypeName(PathOf("new.bin"));
    });
    ASSERT_TRUE(child.bExited) << child.strReport;
    if (child.strReport.rfind("skip:", 0) == 0) {
        GTEST_SKIP() << child.strReport;
    }
    EXPECT_EQ(child.strReport, "tmpfs|unknown");
}

// On a tmpfs of its own the room is exact: its size less what is written there.
TEST_F(CSpaceFactsTest, TheRoomIsTheFreeSpaceAndAnOldFileHoldsItsBlocks) {
    const ChildResult child = RunInChild([&]() -> std::string {
        if (std::string strWhyNot = MountPrivately("tmpfs", m_strFolder, "size=1m");
            !strWhyNot.empty()) {
            return strWhyNot;
        }
        WriteBytes(PathOf("old.bin"), OldContent(65536));
        std::string strReport;
        for (const char* szName : {"new.bin", "old.bin"}) {
            const SpaceFacts facts = SpaceFactsOf(PathOf(szName));
            strReport += std::string(szName) + " " + std::to_string(facts.qwLargestFileLength) +
                         " " + std::to_string(facts.qwFreeBytes.value_or(0)) + " " +
                         std::to_string(facts.qwHeldBytes) + " " +
                         (facts.bReservesSpace ? "reserves" : "-") + " " +
                         (facts.bCompresses ? "compresses" : "-") + "\n";
        }
        return strReport;
    });
    ASSERT_TRUE(child.bExited) << child.strReport;
    if (child.strReport.rfind("skip:", 0) == 0) {
        GTEST_SKIP() << child.strReport;
    }
    EXPECT_EQ(child.strReport,
              "new.bin 9223372036854775807 983040 0 reserves -\n"
              "old.bin 9223372036854775807 983040 65536 reserves -\n");
}

// Where nothing can be told, nothing stops the run: the open says what is wrong. A name with a
// NUL is not read as the name before it.
TEST_F(CSpaceFactsTest, NoRoomIsToldWhereTheFileSystemCountsNoBlocksOrIsNotThere) {
    WriteBytes(PathOf("old.bin"), OldContent(65536));
    const std::string paths[] = {"/proc/self/comm", PathOf("missing/f"),
                                 PathOf("old.bin") + std::string(1, '\0') + "x"};
    for (const std::string& strPath : paths) {
        SCOPED_TRACE(strPath);
        const SpaceFacts facts = SpaceFactsOf(strPath);
        EXPECT_FALSE(facts.qwFreeBytes);
        EXPECT_EQ(facts.qwLargestFileLength, SIGNED_LARGEST);
        EXPECT_EQ(facts.qwHeldBytes, 0u);
    }
}

// The folder here is the machine's: its room moves with other programs' writes, so only its
// bounds are held to.
TEST_F(CSpaceFactsTest, TheRoomHereLiesWithinWhatTheFileSystemCounts) {
    const SpaceFacts facts = SpaceFactsOf(PathOf("new.bin"));
    struct statvfs space {};
    ASSERT_EQ(::statvfs(m_strFolder.c_str(), &space), 0);
    if (space.f_blocks == 0) {
        EXPECT_FALSE(facts.qwFreeBytes);
        return;
    }
    ASSERT_TRUE(facts.qwFreeBytes);
    EXPECT_LE(*facts.qwFreeBytes, uint64_t{space.f_blocks} * space.f_frsize);
    EXPECT_GT(*facts.qwFreeBytes, 0u);
}

}  // namespace
