// The look-up off the GUI thread: answers arrive on the GUI thread, only the latest question is
// answered, and a probe that is gone or has forgotten answers nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QTest>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/chooser/folder_probe.h"
#include "tests/support/temp_folder.h"

namespace {

struct Answer {
    std::string strPath;
    bool bIsFolder;
    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& answer, std::ostream* pOut) {
    *pOut << answer.strPath << (answer.bIsFolder ? " folder" : " no folder");
}

}  // namespace

TEST(FolderProbeTest, AnswersOnlyTheLatestQuestionAndNothingOnceForgottenOrGone) {
    const std::string strFolder = MakeTempFolder("vantor-probe");
    ASSERT_FALSE(strFolder.empty());
    std::vector<Answer> answers;
    auto pProbe = std::make_unique<CFolderProbe>([&](const std::string& strPath, bool bIsFolder) {
        answers.push_back({strPath, bIsFolder});
    });

    pProbe->Ask(strFolder + "/missing");
    pProbe->Ask(strFolder);
    EXPECT_TRUE(pProbe->IsPending());
    EXPECT_TRUE(answers.empty()) << "answered before the event loop ran";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pProbe->IsPending(); }, 10000));
    QTest::qWait(50);  // the stale answer has had its chance to arrive
    EXPECT_EQ(answers, (std::vector<Answer>{{strFolder, true}}));

    answers.clear();
    for (const std::string& strPath : {strFolder + "/missing", std::string("/dev/null")}) {
        pProbe->Ask(strPath);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pProbe->IsPending(); }, 10000));
    }
    EXPECT_EQ(answers,
              (std::vector<Answer>{{strFolder + "/missing", false}, {"/dev/null", false}}));

    answers.clear();
    pProbe->Ask(strFolder);
    pProbe->Forget();
    EXPECT_FALSE(pProbe->IsPending());
    pProbe->Ask(strFolder);
    pProbe.reset();
    QTest::qWait(100);
    EXPECT_TRUE(answers.empty());
    std::filesystem::remove(strFolder);
}

TEST(FolderProbeTest, AForgottenAnswerNeverArrives) {
    std::atomic<int> nLookedUp{0};
    std::vector<Answer> answers;
    CFolderProbe probe(
        [&](const std::string& strPath, bool bIsFolder) {
            answers.push_back({strPath, bIsFolder});
        },
        [&](const std::string&) {
            ++nLookedUp;
            return true;
        });
    probe.Ask("/srv");
    probe.Forget();
    EXPECT_FALSE(probe.IsPending());
    // Nothing asked again: the forgotten answer has all the time it needs to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nLookedUp == 1; }, 10000));
    QTest::qWait(100);
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(probe.IsPending());
}

// A look-up that never returns, as on a mount that never answers: the probe, and with it the
// chooser and the program, are not held up by it.
TEST(FolderProbeTest, ALookUpThatNeverReturnsHoldsNothingUp) {
    static int pipeFds[2] = {-1, -1};  // never written nor closed: the read waits for ever
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::atomic<bool> bWaiting{false};
    std::atomic<bool> bDestroyed{false};
    bool bAnswered = false;
    auto pProbe =
        std::make_unique<CFolderProbe>([&](const std::string&, bool) { bAnswered = true; },
                                       [&bWaiting](const std::string&) {
                                           bWaiting = true;
                                           char c = 0;
                                           return ::read(pipeFds[0], &c, 1) > 0;
                                       });
    pProbe->Ask("/net/dead");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bWaiting.load(); }, 10000));
    std::thread([&pProbe, &bDestroyed] {
        pProbe.reset();
        bDestroyed = true;
    }).detach();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bDestroyed.load(); }, 10000))
        << "the probe waited for its worker";
    EXPECT_FALSE(bAnswered);
}
