// The look-up off the GUI thread: answers arrive on the GUI thread from the folder model's
// worker, only the latest question is answered, and a probe that is gone or has forgotten
// answers nothing.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/chooser/folder_model.h"
#include "framework/chooser/folder_probe.h"
#include "tests/support/scripted_folder_worker.h"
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
    CFolderModel model;
    std::vector<Answer> answers;
    auto pProbe =
        std::make_unique<CFolderProbe>(model, [&](const std::string& strPath, bool bIsFolder) {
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

// A question the worker never answers, as on a mount that never answers: the probe goes at
// once, and its answer, when the worker is given up on, is no folder and reaches nobody gone.
TEST(FolderProbeTest, AQuestionNeverAnsweredHoldsNothingUp) {
    CScriptedFolderWorker worker;
    CFolderModel model(nullptr, 200, worker.Starter());
    std::vector<Answer> answers;
    CFolderProbe probe(model, [&](const std::string& strPath, bool bIsFolder) {
        answers.push_back({strPath, bIsFolder});
    });
    probe.Ask("/net/dead");
    ASSERT_EQ(worker.Requests(1).size(), 1U);
    EXPECT_EQ(worker.Requests()[0].call, FolderCall::IsFolder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.IsPending(); }, 10000));
    EXPECT_EQ(answers, (std::vector<Answer>{{"/net/dead", false}}));
    EXPECT_EQ(worker.Starts(), 1) << "nothing else was asked: no new worker yet";

    answers.clear();
    auto pGone = std::make_unique<CFolderProbe>(model, [&](const std::string& strPath, bool) {
        answers.push_back({strPath, true});
    });
    pGone->Ask("/net/dead/again");
    pGone.reset();
    QTest::qWait(400);
    EXPECT_TRUE(answers.empty());
}
