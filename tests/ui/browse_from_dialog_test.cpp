// "..." in the main dialog with the chooser played by a stand-in: what the dialog asks of the
// chooser, and how the file name moves into the confirmed folder.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QWindow>
#include <ostream>

#include "tests/support/chooser_stand_in.h"
#include "tests/support/main_dialog_fixture.h"

namespace {

// Confirms strFolder, or cancels when it is null, as the user would after browsing.
LPITEMIDLIST Confirm(BROWSEINFOA& bi, const char* pszFolder) {
    if (pszFolder == nullptr) {
        return nullptr;
    }
    LPITEMIDLIST pidl = ILCreateFromPath(pszFolder);
    *bi.pszDisplayName = ILDisplayName(pidl);
    return pidl;
}

struct MoveCase {
    const char* pszName;
    const char* pszFilename;
    const char* pszChosen;
    const char* pszExpected;
};

// Named in the test list by its case, not by its bytes.
void PrintTo(const MoveCase& c, std::ostream* pOut) {
    *pOut << '"' << c.pszName << '"';
}

class BrowseMoveTest : public MainDialogTest, public ::testing::WithParamInterface<MoveCase> {};

}  // namespace

TEST_P(BrowseMoveTest, TheFileKeepsItsNameInTheChosenFolder) {
    const MoveCase& c = GetParam();
    CChooserStandIn chooser([&](BROWSEINFOA& bi) { return Confirm(bi, c.pszChosen); });
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        Filename(dlg)->setText(QString::fromUtf8(c.pszFilename));
        QTest::mouseClick(Button(dlg, IDC_BROWSE), Qt::LeftButton);
        EXPECT_EQ(dlg.m_strFolder, c.pszChosen);
        EXPECT_EQ(dlg.m_strFilename, c.pszExpected);
        EXPECT_EQ(Filename(dlg)->text().toStdString(), c.pszExpected);
    });
    EXPECT_EQ(chooser.nRuns, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Names, BrowseMoveTest,
    ::testing::Values(MoveCase{"WithExtension", "/tmp/big.bin", "/data", "/data/big.bin"},
                      MoveCase{"WithoutExtension", "/tmp/data", "/data", "/data/data"},
                      MoveCase{"LastDotOnly", "/tmp/a.tar.gz", "/data", "/data/a.tar.gz"},
                      MoveCase{"DotInAFolderOnly", "/tmp/v1.2/readme", "/data", "/data/readme"},
                      MoveCase{"Empty", "", "/data", "/data/"},
                      MoveCase{"EndsInASeparator", "/tmp/sub/", "/data", "/data/"},
                      MoveCase{"ABackslashIsPartOfTheName", "/tmp/report\\2024.dat", "/data",
                               "/data/report\\2024.dat"},
                      MoveCase{"AnotherPlatformsPathIsOneName", "C:\\Temp\\big.bin", "/data",
                               "/data/C:\\Temp\\big.bin"},
                      MoveCase{"Relative", "name.dat", "/data", "/data/name.dat"},
                      MoveCase{"Root", "/tmp/big.bin", "/", "//big.bin"},
                      MoveCase{"Spaces", "/tmp/my file.bin", "/my data", "/my data/my file.bin"}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(MainDialogTest, BrowseAsksForAFolderFromTheLastOneChosenOverTheDialog) {
    std::vector<std::string> opened;
    CRecordingChooserWindow window;
    const char* pszNext = "/srv/first";
    CChooserStandIn chooser([&](BROWSEINFOA& bi) {
        EXPECT_EQ(bi.ulFlags, 0x75u);
        EXPECT_EQ(bi.lpszTitle, nullptr);
        EXPECT_EQ(bi.pidlRoot, nullptr);
        window.requests.clear();
        CChooserStandIn::Send(bi, &window, BFFM_INITIALIZED);
        opened.insert(opened.end(), window.requests.begin(), window.requests.end());
        return Confirm(bi, pszNext);
    });
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        QTest::mouseClick(Button(dlg, IDC_BROWSE), Qt::LeftButton);
        pszNext = "/srv/second";
        QTest::mouseClick(Button(dlg, IDC_BROWSE), Qt::LeftButton);
        EXPECT_EQ(Filename(dlg)->text().toStdString(), "/srv/second/Testfile.Dat");
    });
    const std::string strStart = m_folder.string();
    EXPECT_EQ(opened, (std::vector<std::string>{"select " + strStart, "status " + strStart,
                                                "select /srv/first", "status /srv/first"}));
}

TEST_F(MainDialogTest, CancelChangesNothingAndWritesNoControl) {
    CBoxAnswers boxes;
    CChooserStandIn chooser([](BROWSEINFOA& bi) { return Confirm(bi, nullptr); });
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        Filename(dlg)->setText("/elsewhere/name.bin");
        // An unreadable size that no handler has seen yet: writing the form back would put
        // the last number read in its place.
        {
            const QSignalBlocker quiet(Size(dlg));
            Size(dlg)->setText("12x");
        }
        QTest::mouseClick(Button(dlg, IDC_BROWSE), Qt::LeftButton);
        EXPECT_EQ(chooser.nRuns, 1);
        EXPECT_EQ(boxes.calls.size(), 1u);  // the exchange's own refusal, before the chooser
        // The refused box has the focus back, its text selected for retyping.
        EXPECT_EQ(QApplication::focusWidget(), Size(dlg));
        EXPECT_EQ(Size(dlg)->selectedText(), "12x");
        EXPECT_FALSE(dlg.UpdateData(true));  // a refused exchange says so
        EXPECT_EQ(boxes.calls.size(), 2u);
        EXPECT_EQ(dlg.m_strFolder, m_folder.string());
        EXPECT_EQ(dlg.m_strFilename, "/elsewhere/name.bin");
        EXPECT_EQ(Size(dlg)->text(), "12x");
    });
}

namespace {

// Queues a key for a window as the window system would, behind what is queued already.
void QueueKey(QWindow* pWindow, Qt::Key nKey, const QString& text = {}) {
    QCoreApplication::postEvent(pWindow, new QKeyEvent(QEvent::KeyPress, nKey, {}, text));
    QCoreApplication::postEvent(pWindow, new QKeyEvent(QEvent::KeyRelease, nKey, {}, text));
}

}  // namespace

TEST_F(MainDialogTest, KeysTypedAsTheChooserClosesReachTheDialogOnceTheFolderIsTaken) {
    const std::filesystem::path chosen = m_folder / "chosen";
    std::filesystem::create_directory(chosen);
    CBoxAnswers boxes;
    CTestFileDlg dlg;
    CChooserStandIn chooser([&](BROWSEINFOA& bi) {
        // A nested loop of its own, as the chooser's window runs one. Its OK is queued with the
        // keys the user types behind it, which the ending loop takes in the same go.
        QDialog window(dlg.GetWidget());
        QMetaObject::invokeMethod(&window, &QDialog::accept, Qt::QueuedConnection);
        QWindow* pMain = dlg.GetWidget()->windowHandle();
        Filename(dlg)->setFocus();  // the click gave "..." the focus; the keys are for the name
        QueueKey(pMain, Qt::Key_End);
        QueueKey(pMain, Qt::Key_X, "x");
        QueueKey(pMain, Qt::Key_Return, "\r");
        window.exec();
        return Confirm(bi, chosen.c_str());
    });
    RunModal(dlg, [&] {
        QTest::mouseClick(Button(dlg, IDC_BROWSE), Qt::LeftButton);
        // Not from inside the click that ran "...": from the loop, once that click is done with.
        EXPECT_FALSE(std::filesystem::exists(chosen / "Testfile.Datx"));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return std::filesystem::exists(chosen / "Testfile.Datx"); }));
    });
    EXPECT_EQ(chooser.nRuns, 1);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "Testfile.Datx"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "Testfile.Dat"));
    EXPECT_TRUE(boxes.calls.empty());
}

namespace {

// Queues a click for a widget of a window as the window system would: a press, then a release.
void QueueClick(QWidget& widget) {
    QWindow* pWindow = widget.window()->windowHandle();
    const QPointF local = widget.rect().center();
    const QPointF inWindow = widget.mapTo(widget.window(), local.toPoint());
    const QPointF global = widget.mapToGlobal(local.toPoint());
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QCoreApplication::postEvent(pWindow, new QMouseEvent(type, inWindow, inWindow, global,
                                                             Qt::LeftButton, buttons, {}));
    }
}

}  // namespace

// A click made while the chooser closes is a press and a release: both wait, and the click
// comes whole once the folder is taken.
TEST_F(MainDialogTest, AClickMadeAsTheChooserClosesComesWholeAfterIt) {
    CTestFileDlg dlg;
    CChooserStandIn chooser([&](BROWSEINFOA& bi) {
        QDialog window(dlg.GetWidget());
        QMetaObject::invokeMethod(&window, &QDialog::accept, Qt::QueuedConnection);
        QueueClick(*Quick(dlg));
        window.exec();
        EXPECT_FALSE(Quick(dlg)->isChecked());
        return Confirm(bi, "/srv/chosen");
    });
    RunModal(dlg, [&] {
        QTest::mouseClick(Button(dlg, IDC_BROWSE), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Quick(dlg)->isChecked(); }))
            << "down: " << Quick(dlg)->isDown();
        EXPECT_FALSE(Quick(dlg)->isDown());
        EXPECT_EQ(dlg.m_strFolder, "/srv/chosen");
    });
    EXPECT_EQ(chooser.nRuns, 1);
}

TEST_F(MainDialogTest, AMnemonicTypedAsTheChooserClosesWaitsForTheFolderToo) {
    const std::filesystem::path chosen = m_folder / "chosen";
    std::filesystem::create_directory(chosen);
    CBoxAnswers boxes;
    CTestFileDlg dlg;
    CChooserStandIn chooser([&](BROWSEINFOA& bi) {
        QDialog window(dlg.GetWidget());
        QMetaObject::invokeMethod(&window, &QDialog::accept, Qt::QueuedConnection);
        window.exec();
        // The dialog active again, as the window manager makes it; then the key through the
        // window system's path, shortcuts first, while "..." has not yet taken the folder.
        dlg.GetWidget()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.GetWidget()));
        QTest::keyClick(dlg.GetWidget()->windowHandle(), Qt::Key_C, Qt::AltModifier);
        EXPECT_FALSE(std::filesystem::exists(m_folder / "Testfile.Dat"));
        return Confirm(bi, chosen.c_str());
    });
    RunModal(dlg, [&] {
        QTest::mouseClick(Button(dlg, IDC_BROWSE), Qt::LeftButton);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return std::filesystem::exists(chosen / "Testfile.Dat"); }));
    });
    EXPECT_FALSE(std::filesystem::exists(m_folder / "Testfile.Dat"));
    EXPECT_TRUE(boxes.calls.empty());
}
