// Names the user did not type never become the file: a pasted NUL or line break, and a start
// folder whose name the box cannot show.
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "framework/message_box.h"
#include "tests/support/main_dialog_fixture.h"

namespace {

const QChar NUL(u'\0');

// Replaces the box's whole text with the clipboard's, as Ctrl+V over a selection does.
void PasteOver(QLineEdit* pEdit, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    pEdit->setFocus();
    pEdit->selectAll();
    QTest::keyClick(pEdit, Qt::Key_V, Qt::ControlModifier);
}

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST_F(MainDialogTest, APasteKeepsItsFirstLineAndOneWithANulIsRefused) {
    const QString folder = QString::fromStdString(m_folder.string());
    struct PasteCase {
        QString pasted;
        QString kept;
    };
    const PasteCase cases[] = {
        {folder + "/plain name.bin", folder + "/plain name.bin"},
        {folder + "/n.bin\n", folder + "/n.bin"},
        {folder + "/a\nb.bin", folder + "/a"},
        {folder + "/a\r\nb.bin", folder + "/a"},
        {folder + "/a\rb.bin", folder + "/a"},
        {folder + "/a" + QChar::LineSeparator + "b.bin", folder + "/a"},
        {folder + "/a" + QChar::ParagraphSeparator + "b.bin", folder + "/a"},
        // Past the first line a NUL is dropped with the rest.
        {folder + "/c.bin\n" + NUL, folder + "/c.bin"},
        // An empty first line replaces the selection with nothing, as any paste replaces it.
        {"\n" + folder + "/second line.bin", ""},
    };
    CBoxAnswers boxes;
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        for (const PasteCase& testCase : cases) {
            SCOPED_TRACE(testCase.pasted.toStdString());
            PasteOver(Filename(dlg), testCase.pasted);
            EXPECT_EQ(Filename(dlg)->text(), testCase.kept);
        }

        const QString before = Filename(dlg)->text();
        PasteOver(Filename(dlg), folder + "/keep.bin" + NUL + ".evil");
        EXPECT_EQ(Filename(dlg)->text(), before);

        // The size box reads only the first line: no refusal box for the line break.
        PasteOver(Size(dlg), "12\n34");
        EXPECT_EQ(Size(dlg)->text(), "12");
        EXPECT_EQ(Result(dlg)->text(), "12 Bytes");
        EXPECT_TRUE(boxes.calls.empty());
    });
}

TEST_F(MainDialogTest, TheContextMenusPasteAndADropKeepTheFirstLineToo) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        QLineEdit* pEdit = Filename(dlg);
        QGuiApplication::clipboard()->setText("menu.bin\nrest");
        pEdit->selectAll();
        QContextMenuEvent request(QContextMenuEvent::Mouse, pEdit->rect().center(),
                                  pEdit->mapToGlobal(pEdit->rect().center()));
        QApplication::sendEvent(pEdit, &request);
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(pMenu, nullptr);
        const QList<QAction*> actions = pMenu->actions();
        const auto pPaste = std::find_if(actions.begin(), actions.end(), [](QAction* pAction) {
            return pAction->text().startsWith("&Paste");
        });
        ASSERT_NE(pPaste, actions.end());
        (*pPaste)->trigger();
        pMenu->close();
        EXPECT_EQ(pEdit->text(), "menu.bin");

        // A drop replaces nothing: it goes in where it lands, here at the end.
        const std::pair<QString, QString> drops[] = {
            {"dropped.bin\nrest", "a/dropped.bin"},
            {"evil" + QString(NUL), "a/"},
        };
        for (const auto& [dropped, kept] : drops) {
            pEdit->setText("a/");
            QMimeData data;
            data.setText(dropped);
            // Qt sends a drop to the widget that the drag entered.
            const QPoint end(pEdit->width() - 2, pEdit->height() / 2);
            QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pEdit, &enter);
            QDropEvent drop(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pEdit, &drop);
            EXPECT_EQ(pEdit->text(), kept);
        }
    });
}

TEST_F(MainDialogTest, ANameWithANulThatReachesCreateIsRefusedWithNothingMadeOrAsked) {
    const std::filesystem::path kept = m_folder / "keep.bin";
    std::ofstream(kept, std::ios::binary) << "old";
    CBoxAnswers boxes;
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        // Not through a paste, which refuses it, but from the form itself.
        Filename(dlg)->setText(QString::fromStdString(kept.string()) + NUL + ".evil");
        Size(dlg)->setText("1");
        QTest::keyClick(Size(dlg), Qt::Key_Return);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Invalid argument"});
    });
    EXPECT_EQ(Contents(kept), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(MainDialogTest, AStartFolderThatIsNotUtf8LeavesTheNameRelativeToIt) {
    const std::filesystem::path bad = m_folder / "bad\xFF\xFE";
    std::filesystem::create_directory(bad);
    ASSERT_EQ(chdir(bad.c_str()), 0);

    CBoxAnswers boxes;
    CTestFileDlg dlg;
    EXPECT_EQ(dlg.m_strFolder, "");
    EXPECT_EQ(dlg.m_strFilename, "Testfile.Dat");
    RunModal(dlg, [&] {
        EXPECT_EQ(Filename(dlg)->text(), "Testfile.Dat");
        Size(dlg)->setText("7");
        QTest::keyClick(Size(dlg), Qt::Key_Return);
        EXPECT_TRUE(boxes.calls.empty()) << boxes.Texts().front();
    });
    EXPECT_EQ(Contents(bad / "Testfile.Dat"), std::string(7, '\0'));
}
