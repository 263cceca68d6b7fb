// The chooser's work apart from its window: what a typed text names, and making and renaming
// folders on disk, refusals included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <ostream>

#include <filesystem>
#include <string>

#include "framework/chooser/folder_paths.h"
#include "framework/chooser/folder_worker_calls.h"
#include "tests/support/refused_system_call.h"
#include "tests/support/temp_folder.h"

namespace {

struct TypedCase {
    const char* pszTyped;
    const char* pszExpected;
};

// Named in the test list by the text typed, not by the addresses of the case's texts.
void PrintTo(const TypedCase& c, std::ostream* pOut) {
    *pOut << '"' << c.pszTyped << '"';
}

class TypedFolderTest : public ::testing::TestWithParam<TypedCase> {};

}  // namespace

TEST_P(TypedFolderTest, ResolvesHomeRelativeAndUncleanTexts) {
    EXPECT_EQ(ResolveTypedFolder(GetParam().pszTyped, "/home/me", "/srv/base"),
              GetParam().pszExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TypedFolderTest,
    ::testing::Values(TypedCase{"", ""}, TypedCase{"/", "/"}, TypedCase{"/tmp/", "/tmp"},
                      TypedCase{"//tmp//a/./b/../c", "/tmp/a/c"}, TypedCase{"~", "/home/me"},
                      TypedCase{"~/", "/home/me"}, TypedCase{"~/docs/", "/home/me/docs"},
                      TypedCase{"~other", "/srv/base/~other"},
                      TypedCase{"sub dir", "/srv/base/sub dir"}, TypedCase{"../up", "/srv/up"},
                      TypedCase{"/a/~", "/a/~"}));

class FolderOnDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string strFolder = MakeTempFolder("vantor-folders");
        ASSERT_FALSE(strFolder.empty());
        m_folder = strFolder;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string Path(const std::string& strName) const { return (m_folder / strName).string(); }

    std::filesystem::path m_folder;
};

TEST_F(FolderOnDiskTest, NewFoldersTakeTheNextFreeNameAndAMissingParentIsRefused) {
    EXPECT_EQ(MakeNewFolder(m_folder.string()).strPath, Path("New Folder"));
    std::filesystem::create_directory(m_folder / "New Folder 2");
    const FolderChange third = MakeNewFolder(m_folder.string());
    EXPECT_EQ(third.strPath, Path("New Folder 3"));
    EXPECT_EQ(third.strRefusal, "");
    EXPECT_TRUE(std::filesystem::is_directory(third.strPath));

    const FolderChange refused = MakeNewFolder(Path("missing"));
    EXPECT_EQ(refused.strPath, Path("missing"));
    EXPECT_EQ(refused.strRefusal, "Cannot make a new folder in \"" + Path("missing") +
                                      "\": No such file or directory.");
}

TEST_F(FolderOnDiskTest, RenameRefusesBadNamesAndNeverReplacesAnEntry) {
    std::filesystem::create_directory(m_folder / "new");
    std::filesystem::create_directory(m_folder / "empty");
    const std::string strBadName =
        "\" cannot name a folder: a name is not empty, not \".\" or \"..\", and holds no \"/\".";
    for (const std::string strName : {"", ".", "..", "a/b"}) {
        const FolderChange refused = RenameFolder(Path("new"), strName);
        EXPECT_EQ(refused.strRefusal, "\"" + strName + strBadName) << strName;
        EXPECT_EQ(refused.strPath, Path("new"));
    }
    const FolderChange taken = RenameFolder(Path("new"), "empty");
    EXPECT_EQ(taken.strRefusal, "Cannot rename \"" + Path("new") + "\" to \"empty\": File exists.");
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "new"));

    EXPECT_EQ(RenameFolder(Path("new"), "new").strRefusal, "");  // unchanged
    const FolderChange renamed = RenameFolder(Path("new"), "my data");
    EXPECT_EQ(renamed.strRefusal, "");
    EXPECT_EQ(renamed.strPath, Path("my data"));
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "my data"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "new"));
}

// Without the no-replace flag, the rename looks before it leaps: it still never replaces an
// entry, and says so, and it renames when the name is free.
TEST_F(FolderOnDiskTest, WithoutRenameat2TheRenameStillNeverReplacesAnEntry) {
    std::filesystem::create_directory(m_folder / "new");
    std::filesystem::create_directory(m_folder / "empty");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child reports by its exit code: gtest's checks belong to the parent.
        if (!RefuseSystemCall(__NR_renameat2).empty()) {
            _exit(10);
        }
        // The C library turns the kernel's ENOSYS into EINVAL: the flag is not known.
        const std::string strProbe = Path("probe");
        std::filesystem::create_directory(strProbe);
        if (::renameat2(AT_FDCWD, strProbe.c_str(), AT_FDCWD, Path("probed").c_str(),
                        RENAME_NOREPLACE) == 0 ||
            (errno != ENOSYS && errno != EINVAL)) {
            _exit(11);
        }
        const FolderChange taken = RenameFolder(Path("new"), "empty");
        if (taken.strRefusal !=
                "Cannot rename \"" + Path("new") + "\" to \"empty\": File exists." ||
            taken.strPath != Path("new") || !std::filesystem::is_directory(m_folder / "new")) {
            _exit(12);
        }
        const FolderChange renamed = RenameFolder(Path("new"), "free");
        if (!renamed.strRefusal.empty() || renamed.strPath != Path("free") ||
            !std::filesystem::is_directory(m_folder / "free") ||
            std::filesystem::exists(m_folder / "new")) {
            _exit(13);
        }
        _exit(0);
    }
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0)
        << "10: no filter, 11: renameat2 not refused, 12: the clash, 13: the free name";
}
