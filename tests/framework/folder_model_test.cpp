// The chooser's folder model over real folders: rows as a person sorts names, hidden folders on
// request, rows shown ahead of their listing and taken back when the listing has no such folder,
// and folders that come and go on disk.
#include "framework/chooser/folder_model.h"
#include "framework/chooser/folder_names.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int PATIENCE_MS = 10000;

class FolderModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strFolder = MakeTempFolder("vantor-model");
        ASSERT_FALSE(m_strFolder.empty());
    }
    void TearDown() override { fs::remove_all(m_strFolder); }

    std::string Folder(const std::string& strName) const { return m_strFolder + "/" + strName; }
    void Make(const std::string& strName) const { fs::create_directories(Folder(strName)); }

    // The names of the rows under strPath once it has been read.
    std::vector<std::string> Rows(const std::string& strPath) {
        const QModelIndex parent = m_model.Reveal(strPath, true);
        EXPECT_TRUE(parent.isValid()) << strPath;
        if (m_model.canFetchMore(parent)) {
            QSignalSpy loaded(&m_model, &CFolderModel::DirectoryLoaded);
            m_model.fetchMore(parent);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return std::any_of(loaded.begin(), loaded.end(), [&](const auto& arguments) {
                        return arguments.at(0).toString().toStdString() == strPath;
                    });
                },
                PATIENCE_MS));
        }
        return Names(m_model.IndexOf(strPath));
    }
    std::vector<std::string> Names(const QModelIndex& parent) const {
        std::vector<std::string> names;
        for (int nRow = 0; nRow < m_model.rowCount(parent); ++nRow) {
            names.push_back(m_model.index(nRow, 0, parent).data().toString().toStdString());
        }
        return names;
    }
    bool Eventually(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, PATIENCE_MS);
    }

    std::string m_strFolder;
    CFolderModel m_model;
};

}  // namespace

TEST_F(FolderModelTest, TheRootIsTheOneTopRowAndEveryRowHasOneColumn) {
    ASSERT_EQ(m_model.rowCount({}), 1);
    const QModelIndex root = m_model.index(0, 0, {});
    EXPECT_EQ(root.data().toString(), "/");
    EXPECT_EQ(m_model.PathOf(root), "/");
    EXPECT_EQ(m_model.IndexOf("/"), root);
    EXPECT_EQ(m_model.columnCount(root), 1);
    EXPECT_TRUE(m_model.hasChildren(root)) << "not read yet: it may have folders";
}

TEST_F(FolderModelTest, FoldersOnlySortedAsAPersonSortsThemAndHiddenOnesOnRequest) {
    for (const char* pszName : {"folder 10", "Folder 2", "alpha", "Beta", ".dot"}) {
        Make(pszName);
    }
    std::ofstream(Folder("a file")) << "x";
    EXPECT_EQ(Rows(m_strFolder),
              (std::vector<std::string>{"alpha", "Beta", "Folder 2", "folder 10"}));
    const QModelIndex beta = m_model.IndexOf(Folder("Beta"));
    EXPECT_EQ(m_model.PathOf(beta), Folder("Beta"));

    m_model.SetShowHidden(true);
    std::vector<std::string> shown = Names(m_model.IndexOf(m_strFolder));
    EXPECT_EQ(shown.size(), 5U);
    EXPECT_NE(std::find(shown.begin(), shown.end(), ".dot"), shown.end());
    m_model.SetShowHidden(false);
    EXPECT_EQ(Names(m_model.IndexOf(m_strFolder)).size(), 4U);
    EXPECT_FALSE(m_model.Reveal(Folder(".dot"), true).isValid()) << "hidden, not asked for";
}

TEST_F(FolderModelTest, ARowShownAheadOfItsListingStaysOnlyIfTheListingHasIt) {
    Make("there");
    ASSERT_EQ(Rows(m_strFolder), std::vector<std::string>{"there"});
    // Not found by anyone: a read folder without it has no row for it.
    EXPECT_FALSE(m_model.Reveal(Folder("missing"), false).isValid());
    // Found or made: shown at once, then the listing read after it decides.
    Make("made");
    EXPECT_TRUE(m_model.Reveal(Folder("made"), true).isValid());
    EXPECT_TRUE(m_model.Reveal(Folder("missing"), true).isValid());
    EXPECT_TRUE(Eventually([&] { return !m_model.IndexOf(Folder("missing")).isValid(); }));
    EXPECT_EQ(Names(m_model.IndexOf(m_strFolder)), (std::vector<std::string>{"made", "there"}));
}

// A listing asked for before the row was shown does not have it yet: only a later one decides.
TEST_F(FolderModelTest, AListingAskedBeforeARowWasShownLeavesIt) {
    const QModelIndex folder = m_model.Reveal(m_strFolder, true);
    m_model.fetchMore(folder);  // on its way
    ASSERT_TRUE(m_model.Reveal(Folder("not-yet"), true).isValid());
    std::vector<bool> shownAtEachListing;
    QObject::connect(&m_model, &CFolderModel::DirectoryLoaded, &m_model, [&](const QString& path) {
        if (path.toStdString() == m_strFolder) {
            shownAtEachListing.push_back(m_model.IndexOf(Folder("not-yet")).isValid());
        }
    });
    EXPECT_TRUE(Eventually([&] { return shownAtEachListing.size() == 2; }));
    EXPECT_EQ(shownAtEachListing, (std::vector<bool>{true, false}));
}

TEST_F(FolderModelTest, FoldersMadeAndRemovedOnDiskComeAndGo) {
    Make("stays");
    Make("goes");
    ASSERT_EQ(Rows(m_strFolder), (std::vector<std::string>{"goes", "stays"}));
    QSignalSpy removing(&m_model, &QAbstractItemModel::rowsAboutToBeRemoved);
    fs::remove(Folder("goes"));
    Make("comes");
    EXPECT_TRUE(Eventually([&] {
        return Names(m_model.IndexOf(m_strFolder)) == std::vector<std::string>{"comes", "stays"};
    })) << Names(m_model.IndexOf(m_strFolder)).size();
    // Other tests' folders come and go in the same temporary folder meanwhile.
    EXPECT_TRUE(std::any_of(removing.begin(), removing.end(), [&](const auto& arguments) {
        return m_model.PathOf(arguments.at(0).template value<QModelIndex>()) == m_strFolder;
    }));
}

// A worker that answers nothing is left behind: the folder it was reading shows what it had, and
// a new worker reads the rest.
TEST_F(FolderModelTest, AWorkerThatAnswersNothingIsReplaced) {
    Make("a/inside");
    Make("b/inside");
    CFolderModel model(nullptr, 200);
    const QModelIndex folder = model.Reveal(m_strFolder, true);
    model.fetchMore(folder);
    ASSERT_TRUE(Eventually([&] { return model.rowCount(model.IndexOf(m_strFolder)) == 2; }));
    const pid_t nStuck = model.Worker();
    ASSERT_GT(nStuck, 0);
    ::kill(nStuck, SIGSTOP);  // as a worker waiting on a file system that never answers
    for (const char* pszName : {"a", "b"}) {
        model.fetchMore(model.IndexOf(Folder(pszName)));
    }
    EXPECT_TRUE(Eventually([&] {
        return !model.canFetchMore(model.IndexOf(Folder("a"))) &&
               model.rowCount(model.IndexOf(Folder("b"))) == 1;
    }));
    EXPECT_NE(model.Worker(), nStuck);
    EXPECT_EQ(model.rowCount(model.IndexOf(Folder("a"))), 0) << "the stuck request";
    // Killed: gone, or a zombie of whoever adopted it.
    EXPECT_TRUE(Eventually([&] {
        std::ifstream stat("/proc/" + std::to_string(nStuck) + "/stat");
        std::string strPid, strName, strState;
        return !(stat >> strPid >> strName >> strState) || strState == "Z";
    }));
    ::kill(nStuck, SIGKILL);  // already, unless the model forgot it
}

TEST(CompareNamesTest, NumbersByValueAndLettersWithoutCase) {
    const std::vector<std::pair<const char*, const char*>> inOrder = {
        {"folder 2", "folder 10"},
        {"Folder 2", "folder 10"},
        {"a", "B"},
        {"b", "C1"},
        {"x9", "x010"},
        {"x", "x1"},
        {"2024-1", "2024-02"},
    };
    for (const auto& [pszFirst, pszSecond] : inOrder) {
        EXPECT_LT(CompareNames(pszFirst, pszSecond), 0) << pszFirst << " before " << pszSecond;
        EXPECT_GT(CompareNames(pszSecond, pszFirst), 0) << pszSecond << " after " << pszFirst;
    }
    EXPECT_EQ(CompareNames("Same", "same"), 0);
    EXPECT_EQ(CompareNames("07", "7"), 0);
}
