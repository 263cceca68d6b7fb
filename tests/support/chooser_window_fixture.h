// The chooser window opened by "..." in the main dialog, with its widgets at hand: a script runs
// once it is up, and helpers type, press and wait as a user would.
#pragma once

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <fstream>
#include <functional>

#include "framework/chooser/chooser_widgets.h"
#include "framework/chooser/folder_chooser_window.h"
#include "framework/chooser/folder_tree.h"
#include "tests/support/main_dialog_fixture.h"
#include "ui/folder_browser.h"

// Patient: the folders are looked up off the GUI thread and a loaded machine may be slow.
inline constexpr int PATIENCE_MS = 10000;

inline QDialog* OpenChooser() {
    return qobject_cast<CFolderChooserWindow*>(QApplication::activeModalWidget());
}

class FolderChooserTest : public MainDialogTest {
protected:
    // Runs script once the next chooser is up; cancels it if the script left it open.
    static void WhenChooserOpens(const std::function<void(QDialog&)>& script) {
        QTimer::singleShot(0, [script] {
            QDialog* pChooser = nullptr;
            if (!QTest::qWaitFor([&] { return (pChooser = OpenChooser()) != nullptr; },
                                 PATIENCE_MS)) {
                ADD_FAILURE() << "the chooser did not open";
                return;
            }
            EXPECT_TRUE(QTest::qWaitForWindowActive(pChooser));
            script(*pChooser);
            if (OpenChooser() == pChooser) {
                pChooser->reject();
            }
        });
    }
    // Clicks "..." and runs script on the chooser that it opens.
    void Browse(CTestFileDlg& dlg, const std::function<void(QDialog&)>& script) {
        WhenChooserOpens(script);
        QTest::mouseClick(Button(dlg, IDC_BROWSE), Qt::LeftButton);
    }

    static QLineEdit* Box(QDialog& chooser) {
        return chooser.findChild<QLineEdit*>(QStringLiteral("folderBox"));
    }
    static QLabel* Status(QDialog& chooser) {
        return chooser.findChild<QLabel*>(QStringLiteral("statusLine"));
    }
    static QTreeView* Tree(QDialog& chooser) {
        return chooser.findChild<QTreeView*>(QStringLiteral("folderTree"));
    }
    static QPushButton* ChooserButton(QDialog& chooser, const QString& text) {
        for (QPushButton* pButton : chooser.findChildren<QPushButton*>()) {
            if (pButton->text() == text) {
                return pButton;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    static std::string Highlighted(QDialog& chooser) {
        const auto* pTree = chooser.findChild<CFolderTree*>(QStringLiteral("folderTree"));
        return pTree->PathOf(pTree->currentIndex());
    }
    static CNameEditor* Editor(QDialog& chooser) {
        return chooser.findChild<CNameEditor*>(QStringLiteral("nameEditor"));
    }
    // Each key to whatever has the focus when it comes, with the events between keys handled:
    // keys go where a user's would while the window changes under them.
    static void TypeAtTheFocus(const QString& text) {
        for (const QChar character : text) {
            QTest::keyClick(QApplication::focusWidget(), character.toLatin1());
            QTest::qWait(10);
        }
    }
    static void PressAtTheFocus(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
    // Typed over the box's selection, as a user types.
    static void TypeIntoBox(QDialog& chooser, const std::string& strText) {
        Box(chooser)->setFocus();
        Box(chooser)->selectAll();
        QTest::keyClicks(Box(chooser), QString::fromStdString(strText));
    }
    // Enter as the window system delivers it: to the completion list when that is showing.
    static void PressReturn(QDialog& chooser) {
        QWidget* pPopup = QApplication::activePopupWidget();
        QTest::keyClick(pPopup != nullptr ? pPopup : Box(chooser), Qt::Key_Return);
    }
    // Waits until the highlight, the status line and the box all show strPath.
    static ::testing::AssertionResult ShowsFolder(QDialog& chooser, const std::string& strPath) {
        const bool bShown = QTest::qWaitFor(
            [&] {
                return Highlighted(chooser) == strPath &&
                       Status(chooser)->text().toStdString() == strPath &&
                       Box(chooser)->text().toStdString() == strPath;
            },
            PATIENCE_MS);
        if (bShown) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "highlight " << Highlighted(chooser) << ", status "
               << Status(chooser)->text().toStdString() << ", box "
               << Box(chooser)->text().toStdString() << "; expected " << strPath;
    }

    // The main dialog, "...", and the chooser once it shows the start folder; then script.
    // Returns the folder the dialog holds afterwards.
    std::string FromTheStartFolder(const std::function<void(QDialog&)>& script) {
        CTestFileDlg dlg;
        RunModal(dlg, [&] {
            Browse(dlg, [&](QDialog& chooser) {
                ASSERT_TRUE(ShowsFolder(chooser, m_folder.string()));
                script(chooser);
            });
        });
        return dlg.m_strFolder;
    }

    // As FromTheStartFolder, with the chooser opened at strStart.
    std::string FromFolder(const std::string& strStart,
                           const std::function<void(QDialog&)>& script) {
        CTestFileDlg dlg;
        RunModal(dlg, [&] {
            dlg.m_strFolder = strStart;
            Browse(dlg, [&](QDialog& chooser) {
                ASSERT_TRUE(ShowsFolder(chooser, strStart));
                script(chooser);
            });
        });
        return dlg.m_strFolder;
    }

    std::string Folder(const std::string& strName) const { return (m_folder / strName).string(); }
    void MakeFolder(const std::string& strName) const {
        std::filesystem::create_directories(m_folder / strName);
    }
};
