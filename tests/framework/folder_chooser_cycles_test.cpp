// The chooser opened and closed a hundred times, its worker asked each time: nothing stays
// behind, no descriptor, no thread, no process. On an X server of its own, as the program runs
// (the offscreen platform made no descriptor per thread that touched it); run as a program of
// its own (exit 77: no Xvfb here).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/shell_folder.h"
#include "framework/win_app.h"
#include "tests/support/process_census.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_session.h"

namespace {

std::string g_strFolder;
CWinApp g_testApp;

// Asks for the folder; closes the chooser once the worker has found it.
int OnChooserEvent(HWND hwnd, unsigned uMsg, LPARAM lParam, LPARAM) {
    std::string strPath;
    if (uMsg == BFFM_INITIALIZED) {
        hwnd->SetSelection(g_strFolder);
    } else if (uMsg == BFFM_SELCHANGED &&
               SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), strPath) &&
               strPath == g_strFolder) {
        QTimer::singleShot(0, [] {
            if (QWidget* pChooser = QApplication::activeModalWidget()) {
                pChooser->close();
            }
        });
    }
    return 0;
}

bool OpenAndClose() {
    std::string strName;
    BROWSEINFOA bi{};
    bi.pszDisplayName = &strName;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
    bi.lpfn = OnChooserEvent;
    bool bTimedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        bTimedOut = true;
        if (QWidget* pChooser = QApplication::activeModalWidget()) {
            pChooser->close();
        }
    });
    guard.start(10000);
    ILFree(SHBrowseForFolderA(&bi));
    return !bTimedOut;
}

}  // namespace

TEST(FolderChooserCyclesTest, AHundredOpeningsLeaveNothingBehind) {
    g_strFolder = MakeTempFolder("vantor-cycles");
    ASSERT_FALSE(g_strFolder.empty());
    const int nChildren = Children();  // the X server's, here
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(OpenAndClose());
    }
    const auto settled = [nChildren](int nFds) {
        return QTest::qWaitFor(
            [&] { return CountEntries("/proc/self/fd") <= nFds && Children() == nChildren; },
            10000);
    };
    ASSERT_TRUE(settled(1 << 20));
    const int nFds = CountEntries("/proc/self/fd");
    const int nThreads = CountEntries("/proc/self/task");
    for (int n = 0; n < 100; ++n) {
        ASSERT_TRUE(OpenAndClose()) << "cycle " << n << ": the folder was never found";
    }
    EXPECT_TRUE(settled(nFds)) << CountEntries("/proc/self/fd") << " descriptors, " << nFds
                               << " before; " << Children() << " children";
    EXPECT_EQ(CountEntries("/proc/self/task"), nThreads);
    std::filesystem::remove_all(g_strFolder);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const std::optional<std::string> missing = CXSession::Missing()) {
        std::printf("skipped: %s\n", missing->c_str());
        return 77;
    }
    const std::string strFolder = MakeTempFolder("vantor-cycles-x");
    CXSession session;
    session.Start(strFolder);
    for (const std::string& strVariable : session.Env()) {
        const std::size_t nEquals = strVariable.find('=');
        ::setenv(strVariable.substr(0, nEquals).c_str(), strVariable.substr(nEquals + 1).c_str(),
                 1);
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int nStatus = 1;
    {
        int nQtArgc = 1;
        QApplication application(nQtArgc, argv);
        nStatus = RUN_ALL_TESTS();
    }
    session.Stop();
    std::filesystem::remove_all(strFolder);
    return nStatus;
}
