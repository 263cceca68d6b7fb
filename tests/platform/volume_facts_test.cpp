#include "tests/platform/platform_test_support.h"

#include <sys/vfs.h>

#include <string>
#include <vector>

#include "platform/medium_reader.h"
#include "platform/posix_file_system.h"
#include "platform/volume_facts.h"

namespace {

class VolumeFactsTest : public testing::Test {
protected:
    void SetUp() override {
        m_strFolder = MakeTempFolder("vantor-volume");
        ASSERT_FALSE(m_strFolder.empty());
    }
    void TearDown() override { std::filesystem::remove_all(m_strFolder); }

    std::string m_strFolder;
};

// A sparse file's allocation stays below its length; a written one covers it.
TEST_F(VolumeFactsTest, AllocatedBytesTellAWrittenFileFromASparseOne) {
    const std::string strWritten = m_strFolder + "/written";
    const std::string strSparse = m_strFolder + "/sparse";
    WriteBytes(strWritten, OldContent(1 << 20));
    ASSERT_EQ(::truncate(strSparse.c_str(), 0), -1);  // no such file yet
    WriteBytes(strSparse, "");
    ASSERT_EQ(::truncate(strSparse.c_str(), 1 << 30), 0);

    const std::optional<uint64_t> written = AllocatedBytes(strWritten);
    ASSERT_TRUE(written);
    EXPECT_GE(*written, 1u << 20);
    const std::optional<uint64_t> sparse = AllocatedBytes(strSparse);
    ASSERT_TRUE(sparse);
    EXPECT_LT(*sparse, 1u << 20);
    EXPECT_EQ(AllocatedBytes(m_strFolder + "/missing"), std::nullopt);
}

TEST_F(VolumeFactsTest, FileSystemTypesByTheirNames) {
    EXPECT_EQ(FileSystemTypeName("/dev/shm"), "tmpfs");
    EXPECT_EQ(FileSystemTypeName("/proc/self"), "unknown");
    EXPECT_EQ(FileSystemTypeName(m_strFolder + "/missing"), "unknown");
    // The folder's own, whatever it is here, is named as statfs reports it.
    struct statfs info {};
    ASSERT_EQ(::statfs(m_strFolder.c_str(), &info), 0);
    const std::string strName = FileSystemTypeName(m_strFolder);
    if (info.f_type == 0xEF53) {
        EXPECT_EQ(strName, "ext4");
    } else if (info.f_type == 0x794C7630) {
        EXPECT_EQ(strName, "overlay");
    }
}

TEST_F(VolumeFactsTest, TheMediumReaderReadsBackWhatWasJustWritten) {
    const std::string strPath = m_strFolder + "/f";
    const std::string strContent = OldContent(3 << 20);
    WriteBytes(strPath, strContent);
    CMediumReader reader;
    ASSERT_FALSE(reader.Open(strPath));
    uint64_t qwLength = 0;
    ASSERT_FALSE(reader.GetLength(qwLength));
    EXPECT_EQ(qwLength, strContent.size());
    ASSERT_FALSE(reader.DropCachedPages());
    std::string strRead;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        std::size_t nRead = 0;
        ASSERT_FALSE(reader.Read(buffer.data(), buffer.size(), nRead));
        if (nRead == 0) {
            break;
        }
        strRead.append(buffer.data(), nRead);
    }
    EXPECT_EQ(strRead, strContent);
}

TEST_F(VolumeFactsTest, TheMediumReaderRefusesWhatIsNoRegularFile) {
    const std::string strFifo = m_strFolder + "/fifo";
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    // A pseudo-file's length is no count of its bytes (0 for /proc's, 4096 for /sys's).
    const std::string strProcLink = m_strFolder + "/status";
    ASSERT_EQ(::symlink("/proc/self/status", strProcLink.c_str()), 0);
    std::vector<std::string> paths = {m_strFolder, strFifo, "/dev/null", "/proc/self/status",
                                      strProcLink};
    if (::access("/sys/kernel/uevent_seqnum", R_OK) == 0) {
        paths.emplace_back("/sys/kernel/uevent_seqnum");
    }
    const std::size_t nDescriptors = OpenDescriptorCount();
    for (const std::string& strPath : paths) {
        CMediumReader reader;
        EXPECT_EQ(reader.Open(strPath), NotRegularFileError()) << strPath;
    }
    CMediumReader missing;
    EXPECT_EQ(missing.Open(m_strFolder + "/missing"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(OpenDescriptorCount(), nDescriptors);
}

}  // namespace
