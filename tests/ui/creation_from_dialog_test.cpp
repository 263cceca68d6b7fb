// "&Create" from the dialog: the file on disk, the question and error boxes, the bar and the
// wait cursor, and what a run leaves of the dialog.
#include <QApplication>
#include <QTest>
#include <fstream>
#include <new>

#include "core/core.h"
#include "core/creation_run.h"
#include "framework/dialog.h"
#include "framework/win_app.h"
#include "platform/posix_file_system.h"
#include "tests/support/main_dialog_fixture.h"

namespace {

void SetForm(const CDialog& dlg, const std::string& strPath, const QString& size, int nUnit) {
    Control<QLineEdit>(dlg, IDC_FILENAME)->setText(QString::fromStdString(strPath));
    Control<QLineEdit>(dlg, IDC_SIZE)->setText(size);
    QComboBox* pUnit = Control<QComboBox>(dlg, IDC_UNIT);
    pUnit->setCurrentIndex(nUnit);
    emit pUnit->activated(nUnit);
}

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, std::size_t nLength, char c) {
    std::ofstream(path, std::ios::binary) << std::string(nLength, c);
}

}  // namespace

TEST_F(MainDialogTest, EnterCreatesTheFileAndTheDialogStaysOpenWithItsValues) {
    CBoxAnswers boxes;
    CTestFileDlg dlg;
    const intptr_t nResult = RunModal(dlg, [&] {
        // The default name, in the working folder.
        SetForm(dlg, Filename(dlg)->text().toStdString(), "100", 1);
        QTest::keyClick(Size(dlg), Qt::Key_Return);

        const std::filesystem::path file = m_folder / "Testfile.Dat";
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(Contents(file), std::string(102400, '\0'));
        EXPECT_TRUE(boxes.calls.empty());
        EXPECT_TRUE(dlg.GetWidget()->isVisible());
        EXPECT_EQ(Size(dlg)->text(), "100");
        EXPECT_EQ(Unit(dlg)->currentText(), "Kb");
        EXPECT_EQ(Result(dlg)->text(), "102.400 Bytes");
        EXPECT_FALSE(Bar(dlg)->isVisible());
        EXPECT_EQ(AfxGetApp()->GetWaitCursorCount(), 0);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // The bar keeps the run's range and position: 3 blocks, each a step.
        auto* pProgress = dlg.GetDlgItemAs<CProgressCtrl>(IDC_PROGRESS);
        int nLower = -1;
        int nUpper = -1;
        pProgress->GetRange(nLower, nUpper);
        EXPECT_EQ(nLower, 0);
        EXPECT_EQ(nUpper, 3);
        EXPECT_EQ(pProgress->GetPos(), 3);

        // Random content from the file-name box, by Enter there as well.
        const std::filesystem::path other = m_folder / "random.bin";
        SetForm(dlg, other.string(), "5", 1);
        QTest::mouseClick(Random(dlg), Qt::LeftButton);
        QTest::keyClick(Filename(dlg), Qt::Key_Return);
        EXPECT_EQ(std::filesystem::file_size(other), 5120u);
        EXPECT_NE(Contents(other), std::string(5120, '\0'));

        // Quick Create only sets the length.
        const std::filesystem::path quick = m_folder / "quick.bin";
        SetForm(dlg, quick.string(), "3", 2);
        QTest::mouseClick(Quick(dlg), Qt::LeftButton);
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        EXPECT_EQ(std::filesystem::file_size(quick), 3072000u);
    });
    EXPECT_EQ(nResult, -2);  // still open when the script ended
}

TEST_F(MainDialogTest, AnExistingFileIsOverwrittenOnlyOnYes) {
    const std::filesystem::path file = m_folder / "old.bin";
    WriteFile(file, 100000, 'x');
    CBoxAnswers boxes({IDNO, IDYES});
    std::vector<bool> waitCursorDuringQuestion;
    boxes.onBox = [&](const MessageBoxCall&) {
        const QCursor* pCursor = QApplication::overrideCursor();
        waitCursorDuringQuestion.push_back(pCursor != nullptr &&
                                           pCursor->shape() == Qt::WaitCursor);
    };
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        SetForm(dlg, file.string(), "10", 1);
        QTest::keyClick(Size(dlg), Qt::Key_Return);
        EXPECT_EQ(Contents(file), std::string(100000, 'x'));

        QTest::keyClick(Size(dlg), Qt::Key_Return);
        EXPECT_EQ(Contents(file), std::string(10240, '\0'));

        ASSERT_EQ(boxes.calls.size(), 2u);
        for (const MessageBoxCall& call : boxes.calls) {
            EXPECT_EQ(call.strText, OVERWRITE_QUESTION);
            EXPECT_EQ(call.strCaption, AfxGetApp()->GetTitle());
            EXPECT_EQ(call.nType, MB_YESNO | MB_ICONQUESTION);
        }
        EXPECT_EQ(waitCursorDuringQuestion, (std::vector<bool>{true, true}));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    });
}

TEST_F(MainDialogTest, APathThatCannotBeWrittenGetsTheErrorBox) {
    CBoxAnswers boxes;
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        SetForm(dlg, (m_folder / "missing" / "file.bin").string(), "1", 0);
        QTest::keyClick(Size(dlg), Qt::Key_Return);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].strText, "No such file or directory");
        EXPECT_EQ(boxes.calls[0].strCaption, "Error");
        EXPECT_EQ(boxes.calls[0].nType, MB_ICONINFORMATION);
        EXPECT_EQ(boxes.calls[0].pOwner, dlg.GetWidget());
        EXPECT_FALSE(Bar(dlg)->isVisible());
        EXPECT_EQ(AfxGetApp()->GetWaitCursorCount(), 0);

        // A total that does not fit is refused before anything is opened.
        boxes.calls.clear();
        SetForm(dlg, (m_folder / "huge.bin").string(), "19", 6);
        QTest::keyClick(Size(dlg), Qt::Key_Return);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].strText,
                  TooLargeErrorText(CPosixFileSystem()
                                        .GetSpaceFacts((m_folder / "huge.bin").string())
                                        .qwLargestFileLength));
        EXPECT_FALSE(std::filesystem::exists(m_folder / "huge.bin"));
    });
}

TEST_F(MainDialogTest, OutOfMemoryInARunIsReportedAtTheDispatchAndCleansUp) {
    const std::filesystem::path file = m_folder / "old.bin";
    WriteFile(file, 10, 'x');
    CBoxAnswers boxes;
    boxes.onBox = [](const MessageBoxCall& call) {
        if (call.strText == OVERWRITE_QUESTION) {
            throw std::bad_alloc();
        }
    };
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        SetForm(dlg, file.string(), "1", 0);
        QTest::keyClick(Size(dlg), Qt::Key_Return);
        EXPECT_EQ(boxes.Texts(),
                  (std::vector<std::string>{OVERWRITE_QUESTION, OUT_OF_MEMORY_TEXT}));
        EXPECT_FALSE(Bar(dlg)->isVisible());
        EXPECT_EQ(AfxGetApp()->GetWaitCursorCount(), 0);
        EXPECT_TRUE(dlg.GetWidget()->isVisible());
        EXPECT_EQ(Contents(file), "xxxxxxxxxx");
    });
}

TEST_F(MainDialogTest, ACloseRequestDuringARunWaitsForItsEnd) {
    CBoxAnswers boxes({IDYES});
    CTestFileDlg dlg;
    bool bOpenAfterRequest = false;
    boxes.onBox = [&](const MessageBoxCall&) {
        dlg.GetWidget()->close();  // the window manager's close button, mid-run
        bOpenAfterRequest = dlg.GetWidget()->isVisible();
    };
    const std::filesystem::path file = m_folder / "old.bin";
    WriteFile(file, 10, 'x');
    const intptr_t nResult = RunModal(dlg, [&] {
        SetForm(dlg, file.string(), "2", 1);
        QTest::keyClick(Size(dlg), Qt::Key_Return);
        EXPECT_TRUE(bOpenAfterRequest);
        EXPECT_EQ(std::filesystem::file_size(file), 2048u);
        // The request is acted on once the run has returned.
        QTRY_VERIFY(!dlg.GetWidget()->isVisible());
    });
    EXPECT_EQ(nResult, IDCANCEL);
}
