// The folder model against a scripted worker: what it asks, what it does with answers that come
// in pieces, out of order, unasked or never, and with a worker that ends, stops reading or
// cannot be started.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <string>
#include <vector>

#include "framework/chooser/folder_model.h"
#include "tests/support/scripted_folder_worker.h"

namespace {

constexpr int PATIENCE_MS = 10000;
// Longer than any test here waits: a worker is replaced for silence only where a test says so.
constexpr int NEVER_QUIET_MS = 600000;

class FolderModelReadingTest : public ::testing::Test {
protected:
    explicit FolderModelReadingTest(int nQuietMs = NEVER_QUIET_MS)
        : m_model(nullptr, nQuietMs, m_worker.Starter()) {}

    QModelIndex Root() const { return m_model.index(0, 0, {}); }
    // "/" asked for, as the tree asks when it opens it: the request's id.
    std::uint64_t AskRoot() {
        m_model.fetchMore(Root());
        return m_worker.Last(FolderCall::List, "/").nId;
    }
    std::vector<std::string> Rows(const QModelIndex& parent) const {
        std::vector<std::string> names;
        for (int nRow = 0; nRow < m_model.rowCount(parent); ++nRow) {
            names.push_back(m_model.index(nRow, 0, parent).data().toString().toStdString());
        }
        return names;
    }
    bool Eventually(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, PATIENCE_MS);
    }

    CScriptedFolderWorker m_worker;
    CFolderModel m_model;
};

class QuietFolderModelTest : public FolderModelReadingTest {
protected:
    QuietFolderModelTest() : FolderModelReadingTest(200) {}
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(FolderModelReadingTest, AListingInPiecesShowsOnceWholeAndTellsWhatEachFolderHolds) {
    const std::uint64_t nId = AskRoot();
    ASSERT_NE(nId, 0U);
    QSignalSpy loaded(&m_model, &CFolderModel::DirectoryLoaded);
    m_worker.List(nId, "/", {"b"}, false);
    FolderAnswer rest = MakeAnswer(nId, FolderCall::List, "/", {"a", "c", ".h", "d"});
    rest.inside = {FOLDERS_SHOWN, 0, 0, FOLDERS_HIDDEN};
    QTest::qWait(50);
    EXPECT_TRUE(Rows(Root()).empty()) << "shown before its last piece";
    m_worker.Answer(rest);
    ASSERT_TRUE(Eventually([&] { return loaded.count() == 1; }));
    EXPECT_EQ(Rows(Root()), (Strings{"a", "b", "c", "d"}));
    // The expander: where a folder holds folders, or where nobody could look ("b", sent
    // without a word on it), not where it is empty or holds only hidden ones.
    const auto expands = [&](const char* pszName) {
        return m_model.hasChildren(m_model.IndexOf(std::string("/") + pszName));
    };
    EXPECT_TRUE(expands("a"));
    EXPECT_TRUE(expands("b"));
    EXPECT_FALSE(expands("c"));
    EXPECT_FALSE(expands("d"));
    m_model.SetShowHidden(true);
    EXPECT_TRUE(expands("d"));
    EXPECT_FALSE(m_model.hasChildren(m_model.IndexOf("/.h")));
    m_model.SetShowHidden(false);
    // Read, and empty: no expander, and nothing more to fetch.
    m_model.fetchMore(m_model.IndexOf("/a"));
    m_worker.List(m_worker.Last(FolderCall::List, "/a").nId, "/a", {});
    ASSERT_TRUE(Eventually([&] { return loaded.count() == 2; }));
    EXPECT_FALSE(expands("a"));
    EXPECT_FALSE(m_model.canFetchMore(m_model.IndexOf("/a")));
}

// A change of a folder is told with the id of the last request the worker had: it answers no
// request, and the one still out is sent again when the worker ends.
TEST_F(FolderModelReadingTest, AChangeListingLeavesTheRequestOut) {
    const std::uint64_t nId = AskRoot();
    FolderAnswer changed = MakeAnswer(nId, FolderCall::List, "/", {"new"});
    changed.bChanged = true;
    m_worker.Answer(changed);
    ASSERT_TRUE(Eventually([&] { return Rows(Root()) == Strings{"new"}; }));
    m_worker.End();
    ASSERT_TRUE(Eventually([&] { return m_worker.Starts() == 2; }));
    EXPECT_EQ(m_worker.Requests(1), (std::vector<FolderRequest>{{nId, FolderCall::List, "/", {}}}));
}

// The end of the worker is seen at once, not when it has been quiet too long: the requests out
// go to a new one straight away.
TEST_F(FolderModelReadingTest, AWorkerThatEndsIsReplacedAtOnceWithTheRequestsOut) {
    const std::uint64_t nList = AskRoot();
    bool bAnswered = false;
    bool bIsFolder = false;
    m_model.AskIsFolder("/srv", [&](bool bFolder) {
        bAnswered = true;
        bIsFolder = bFolder;
    });
    ASSERT_EQ(m_worker.Requests(2).size(), 2U);
    m_worker.End();
    const std::vector<FolderRequest>& again = m_worker.Requests(2);
    EXPECT_EQ(m_worker.Starts(), 2);
    ASSERT_EQ(again.size(), 2U);
    EXPECT_EQ(again[0], (FolderRequest{nList, FolderCall::List, "/", {}}));
    EXPECT_EQ(again[1].call, FolderCall::IsFolder);
    EXPECT_EQ(again[1].strPath, "/srv");
    m_worker.Answer(MakeAnswer(again[1].nId, FolderCall::IsFolder, "/srv"));
    ASSERT_TRUE(Eventually([&] { return bAnswered; }));
    EXPECT_TRUE(bIsFolder);
}

// A request that every worker ends on (say a call it cannot survive) is given up on at the
// second end without a word, answered as the file system's silence, and not sent again.
TEST_F(FolderModelReadingTest, ARequestTwoWorkersEndOnIsGivenUp) {
    bool bAnswered = false;
    bool bIsFolder = true;
    m_model.AskIsFolder("/deadly", [&](bool bFolder) {
        bAnswered = true;
        bIsFolder = bFolder;
    });
    ASSERT_EQ(m_worker.Requests(1).size(), 1U);
    m_worker.End();
    ASSERT_EQ(m_worker.Requests(1).size(), 1U) << "sent again once";
    EXPECT_EQ(m_worker.Starts(), 2);
    m_worker.End();
    ASSERT_TRUE(Eventually([&] { return bAnswered; }));
    EXPECT_FALSE(bIsFolder);
    QTest::qWait(50);
    EXPECT_EQ(m_worker.Starts(), 2) << "sent to yet another worker";
    // A worker that answers makes the count start again.
    const std::uint64_t nId = AskRoot();
    ASSERT_EQ(m_worker.Starts(), 3);
    m_worker.List(nId, "/", {"a"});
    ASSERT_TRUE(Eventually([&] { return !Rows(Root()).empty(); }));
    m_model.AskIsFolder("/srv", [](bool) {});
    ASSERT_EQ(m_worker.Requests(2).size(), 2U);
    m_worker.End();
    EXPECT_EQ(m_worker.Requests(1).size(), 1U) << "one end after an answer: sent again";
    EXPECT_EQ(m_worker.Starts(), 4);
}

// What the worker that ended had sent of a listing is not kept: the new worker's listing is the
// folder's whole.
TEST_F(FolderModelReadingTest, PiecesOfAWorkerThatEndedAreDropped) {
    const std::uint64_t nId = AskRoot();
    m_worker.List(nId, "/", {"half"}, false);
    QTest::qWait(50);
    m_worker.End();
    ASSERT_EQ(m_worker.Requests(1).size(), 1U);
    m_worker.List(nId, "/", {"whole"});
    ASSERT_TRUE(Eventually([&] { return !Rows(Root()).empty(); }));
    QTest::qWait(50);
    EXPECT_EQ(Rows(Root()), Strings{"whole"});
}

// A row shown ahead of its listing (a folder just made) is kept until a listing asked after it
// has been read; an older listing read later is a listing like any other, and does not put the
// mark back.
TEST_F(FolderModelReadingTest, AnOlderListingReadLastKeepsNoRowAheadOfIt) {
    QSignalSpy loaded(&m_model, &CFolderModel::DirectoryLoaded);
    const std::uint64_t nFirst = AskRoot();
    m_worker.List(nFirst, "/", {});
    ASSERT_TRUE(Eventually([&] { return loaded.count() == 1; }));
    ASSERT_TRUE(m_model.Reveal("/made", true).isValid());
    const std::uint64_t nAfter = m_worker.Last(FolderCall::List, "/").nId;
    ASSERT_GT(nAfter, nFirst);
    m_worker.List(nAfter, "/", {"made"});
    ASSERT_TRUE(Eventually([&] { return loaded.count() == 2; }));
    EXPECT_TRUE(m_model.IndexOf("/made").isValid());
    m_worker.List(nFirst, "/", {});  // sent again by a worker that took over, say
    EXPECT_TRUE(Eventually([&] { return !m_model.IndexOf("/made").isValid(); }))
        << "kept by a read mark lowered to the older listing";
}

// A request the worker could only part take (its socket full: it has stopped reading) is not
// left half on its way: a new worker gets it whole, at once.
TEST_F(FolderModelReadingTest, APartSentRequestGoesWholeToANewWorker) {
    m_worker.m_nSendBuffer = 4096;
    bool bAnswered = false;
    const std::string strLong = "/" + std::string(64 * 1024, 'x');
    m_model.AskIsFolder("/first", [](bool) {});
    m_model.AskIsFolder(strLong, [&](bool) { bAnswered = true; });
    ASSERT_TRUE(Eventually([&] { return m_worker.Starts() == 2; }))
        << "a part-sent request was taken for sent";
    const std::vector<FolderRequest>& again = m_worker.Requests(2);
    ASSERT_EQ(again.size(), 2U);
    EXPECT_EQ(again[0].strPath, "/first");
    EXPECT_EQ(again[1].strPath, strLong);
    m_worker.Answer(MakeAnswer(again[1].nId, FolderCall::IsFolder, strLong));
    EXPECT_TRUE(Eventually([&] { return bAnswered; }));
}

// A worker that has been quiet too long waits on a file system that never answers: the
// request it waits on is answered as that silence, and a new worker takes the others.
TEST_F(QuietFolderModelTest, TheRequestAQuietWorkerWaitsOnIsAnsweredAsSilence) {
    QSignalSpy loaded(&m_model, &CFolderModel::DirectoryLoaded);
    const std::uint64_t nStuck = AskRoot();
    FolderChange made{"unset", "unset"};
    m_model.MakeFolderIn("/srv", [&](const FolderChange& change) { made = change; });
    ASSERT_TRUE(Eventually([&] { return loaded.count() == 1; }));
    // Read as what it showed: nothing, and no expander; not asked again by the tree.
    EXPECT_FALSE(m_model.hasChildren(Root()));
    EXPECT_FALSE(m_model.canFetchMore(Root()));
    ASSERT_EQ(m_worker.Starts(), 2);
    const std::vector<FolderRequest>& again = m_worker.Requests(1);
    ASSERT_EQ(again.size(), 1U);
    EXPECT_EQ(again[0].call, FolderCall::MakeFolder);
    EXPECT_NE(again[0].nId, nStuck);
    // Silent again: the new folder is refused with the reason.
    ASSERT_TRUE(Eventually([&] { return made.strPath != "unset"; }));
    EXPECT_EQ(made.strPath, "/srv");
    EXPECT_EQ(made.strRefusal,
              "Cannot make a new folder in \"/srv\": the file system does not answer.");
}

// No worker can be started (no process to spare): every request fails, later and on the GUI
// thread, and the model says why; the next start that works clears that.
TEST_F(FolderModelReadingTest, NoWorkerMeansFailedAnswersNotAnEnd) {
    m_worker.m_nRefuse = EAGAIN;
    QSignalSpy trouble(&m_model, &CFolderModel::TroubleChanged);
    QSignalSpy loaded(&m_model, &CFolderModel::DirectoryLoaded);
    bool bAnswered = false;
    bool bIsFolder = true;
    FolderChange renamed;
    m_model.fetchMore(Root());
    m_model.AskIsFolder("/srv", [&](bool bFolder) {
        bAnswered = true;
        bIsFolder = bFolder;
    });
    m_model.RenameFolder("/srv/a", "b", [&](const FolderChange& change) { renamed = change; });
    EXPECT_FALSE(bAnswered) << "answered from inside the call";
    ASSERT_TRUE(Eventually([&] { return bAnswered && !renamed.strPath.empty(); }));
    EXPECT_FALSE(bIsFolder);
    EXPECT_EQ(renamed.strPath, "/srv/a");
    EXPECT_EQ(renamed.strRefusal,
              "Cannot rename \"/srv/a\" to \"b\": no process could be "
              "started to do it (Resource temporarily unavailable).");
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_FALSE(m_model.hasChildren(Root()));
    EXPECT_EQ(m_model.data(Root(), Qt::ToolTipRole).toString().toStdString(),
              "Cannot read this folder: no process could be started to do it (Resource "
              "temporarily unavailable).");
    EXPECT_EQ(m_model.Trouble().toStdString(),
              "No process could be started to read folders: Resource temporarily unavailable.");
    EXPECT_GE(trouble.count(), 1);

    m_worker.m_nRefuse = 0;
    m_model.AskIsFolder("/srv", [](bool) {});
    EXPECT_EQ(m_worker.Starts(), 1);
    EXPECT_TRUE(m_model.Trouble().isEmpty());
}

// The chooser closes: its worker ends, what it had not answered is never answered, and the
// folders read stay shown and are read again as the next chooser opens them.
TEST_F(FolderModelReadingTest, ReleasedTheWorkerEndsAndTheFoldersAreReadAgain) {
    const std::uint64_t nId = AskRoot();
    m_worker.List(nId, "/", {"a"});
    ASSERT_TRUE(Eventually([&] { return Rows(Root()) == Strings{"a"}; }));
    bool bAnswered = false;
    m_model.AskIsFolder("/a", [&](bool) { bAnswered = true; });
    const std::uint64_t nQuestion = m_worker.Requests(2).back().nId;
    m_model.Release();
    EXPECT_FALSE(m_worker.IsRunning() && m_worker.Starts() > 1);
    QTest::qWait(50);
    EXPECT_FALSE(bAnswered);
    EXPECT_EQ(Rows(Root()), Strings{"a"}) << "what was read stays";
    EXPECT_TRUE(m_model.canFetchMore(Root())) << "nobody watches it now";
    m_model.fetchMore(Root());
    EXPECT_EQ(m_worker.Starts(), 2);
    EXPECT_EQ(m_worker.Requests(1).size(), 1U) << "the question is not sent again";
    EXPECT_EQ(m_worker.Requests()[0].call, FolderCall::List);
    m_worker.Answer(MakeAnswer(nQuestion, FolderCall::IsFolder, "/a"));
    QTest::qWait(50);
    EXPECT_FALSE(bAnswered);
}
