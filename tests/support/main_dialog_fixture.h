// The main dialog in a fresh working folder of its own, with its controls at hand.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/controls.h"
#include "framework/qt/progress_bar_widget.h"
#include "platform/working_directory.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/temp_folder.h"
#include "ui/main_dialog.h"

// Counts what the message map is asked to dispatch, to show that no handler re-enters.
class CCountingTestFileDlg : public CTestFileDlg {
public:
    int nSizeChanges = 0;  // EN_CHANGE from the size box, dispatched

protected:
    bool OnWndMsg(const AfxMessage& message) override {
        if (message.nMessage == WM_COMMAND && message.nCode == EN_CHANGE &&
            message.nId == IDC_SIZE) {
            ++nSizeChanges;
        }
        return CTestFileDlg::OnWndMsg(message);
    }
};

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strPreviousFolder = CurrentDirectory();
        const std::string strFolder = MakeTempFolder("vantor-ui");
        ASSERT_FALSE(strFolder.empty());
        m_folder = strFolder;
        ASSERT_EQ(chdir(strFolder.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(m_strPreviousFolder.c_str()), 0);
        std::filesystem::remove_all(m_folder);
    }

    static QLineEdit* Filename(const CDialog& dlg) { return Control<QLineEdit>(dlg, IDC_FILENAME); }
    static QLineEdit* Size(const CDialog& dlg) { return Control<QLineEdit>(dlg, IDC_SIZE); }
    static QComboBox* Unit(const CDialog& dlg) { return Control<QComboBox>(dlg, IDC_UNIT); }
    static QCheckBox* Random(const CDialog& dlg) { return Control<QCheckBox>(dlg, IDC_RANDOM); }
    static QCheckBox* Quick(const CDialog& dlg) { return Control<QCheckBox>(dlg, IDC_QUICK); }
    static QLabel* Result(const CDialog& dlg) { return Control<QLabel>(dlg, IDC_RESULT); }
    static CProgressBarWidget* Bar(const CDialog& dlg) {
        return Control<CProgressBarWidget>(dlg, IDC_PROGRESS);
    }
    static QPushButton* Button(const CDialog& dlg, int nId) {
        return Control<QPushButton>(dlg, nId);
    }

    std::filesystem::path m_folder;

private:
    std::string m_strPreviousFolder;
};
