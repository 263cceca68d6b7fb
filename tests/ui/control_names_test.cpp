// What a user who cannot see a control whole, or cannot see it at all, is told about it.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QTest>
#include <QTextDocumentFragment>

#include "framework/qt/edit_tooltip.h"
#include "tests/support/main_dialog_fixture.h"

namespace {

// What a reader announces a control by: the label that names it where there is one, as
// readers on Linux take it, otherwise its own accessible name.
QString AnnouncedName(QWidget* pWidget) {
    QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(pWidget);
    if (pAccessible == nullptr) {
        return {};
    }
    const auto labels = pAccessible->relations(QAccessible::Label);
    return labels.isEmpty() ? pAccessible->text(QAccessible::Name)
                            : labels.front().first->text(QAccessible::Name);
}

QString ToolTipText(const QWidget* pWidget) {
    return QTextDocumentFragment::fromHtml(pWidget->toolTip()).toPlainText();
}

}  // namespace

TEST_F(MainDialogTest, AFileNameTooLongForItsBoxIsItsToolTip) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        QLineEdit* pFilename = Filename(dlg);
        pFilename->setText("/tmp/short.bin");
        EXPECT_FALSE(IsTextCut(*pFilename));
        EXPECT_EQ(pFilename->toolTip(), "");

        // Markup and entities in a name are shown as they stand, and the name is not wrapped.
        const QString longName = "/home/user/" + QString(30, 'a') + " <b>&amp; " + QString(60, 'z');
        pFilename->setText(longName);
        EXPECT_TRUE(IsTextCut(*pFilename));
        EXPECT_EQ(ToolTipText(pFilename), longName);

        // A user typing it shorter makes the tooltip go.
        pFilename->setFocus();
        pFilename->selectAll();
        QTest::keyClicks(pFilename, "/tmp/x");
        EXPECT_EQ(pFilename->toolTip(), "");
    });
}

TEST_F(MainDialogTest, TheUnitListAndTheUpDownControlHaveNames) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        QWidget* pUpDown = dlg.GetWidget()->findChild<QWidget*>(ControlObjectName(IDC_SIZE_SPIN));
        ASSERT_NE(pUpDown, nullptr);
        EXPECT_EQ(AnnouncedName(Unit(dlg)), "Unit");
        EXPECT_EQ(AnnouncedName(pUpDown), "Size steps");
        // The boxes with a label before them keep its text.
        EXPECT_EQ(AnnouncedName(Filename(dlg)), "Filename");
        EXPECT_EQ(AnnouncedName(Size(dlg)), "Size");
    });
}

TEST_F(MainDialogTest, TheProgressBarAndTheResultLineAreNamedForWhatTheyShow) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        QAccessibleInterface* pBar = QAccessible::queryAccessibleInterface(Bar(dlg));
        ASSERT_NE(pBar, nullptr);
        EXPECT_EQ(pBar->role(), QAccessible::ProgressBar);
        EXPECT_EQ(AnnouncedName(Bar(dlg)), "Progress");
        // The result line is announced by its group's title, then its own text.
        EXPECT_EQ(AnnouncedName(Result(dlg)), "Resulting File:");
    });
}

TEST_F(MainDialogTest, TheUpDownControlIsASpinButtonWhoseValueIsTheSize) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        QWidget* pUpDown = dlg.GetWidget()->findChild<QWidget*>(ControlObjectName(IDC_SIZE_SPIN));
        ASSERT_NE(pUpDown, nullptr);
        QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(pUpDown);
        ASSERT_NE(pAccessible, nullptr);
        EXPECT_EQ(pAccessible->role(), QAccessible::SpinBox);
        QAccessibleValueInterface* pValue = pAccessible->valueInterface();
        ASSERT_NE(pValue, nullptr);
        EXPECT_EQ(pValue->minimumValue().toInt(), 0);
        EXPECT_EQ(pValue->maximumValue().toInt(), 32767);
        EXPECT_EQ(pValue->minimumStepSize().toInt(), 1);

        Size(dlg)->setText("123");
        EXPECT_EQ(pValue->currentValue().toInt(), 123);
        EXPECT_EQ(pAccessible->text(QAccessible::Value), "123");

        // A reader that sets the value steps the box as the arrows do, within the range.
        pValue->setCurrentValue(500);
        EXPECT_EQ(Size(dlg)->text(), "500");
        EXPECT_EQ(Result(dlg)->text(), "500 Bytes");
        pValue->setCurrentValue(99999);
        EXPECT_EQ(Size(dlg)->text(), "32767");
        EXPECT_EQ(pValue->currentValue().toInt(), 32767);
    });
}
