// Runs GUI tests on Qt's offscreen platform, with an application object for the boxes'
// caption and the wait cursor.
#include <gtest/gtest.h>

#include <QApplication>

#include "framework/win_app.h"

namespace {
CWinApp g_testApp;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Options of the offscreen platform (a configuration file of screens) are kept.
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int nQtArgc = 1;
    QApplication application(nQtArgc, argv);
    g_testApp.SetTitleFromProgramPath(argv[0]);
    return RUN_ALL_TESTS();
}
