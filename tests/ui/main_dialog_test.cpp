// The main dialog's form: its start, the result line, the exchange's refusal and rules, the
// coupled check boxes, the up-down control, the tab order and the ways to end it.
#include <QApplication>
#include <QScreen>
#include <QSignalBlocker>
#include <QTest>
#include <QToolButton>

#include "framework/data_exchange.h"
#include "framework/win_app.h"
#include "tests/support/main_dialog_fixture.h"

namespace {

// Replaces the size box's text as a user typing over its selection does.
void TypeSize(QLineEdit* pSize, const QString& text) {
    pSize->setFocus();
    pSize->selectAll();
    QTest::keyClicks(pSize, text);
}

void ChooseUnit(QComboBox* pUnit, int nIndex) {
    while (pUnit->currentIndex() < nIndex) {
        QTest::keyClick(pUnit, Qt::Key_Down);
    }
    while (pUnit->currentIndex() > nIndex) {
        QTest::keyClick(pUnit, Qt::Key_Up);
    }
}

}  // namespace

TEST_F(MainDialogTest, OpensWithTheDefaultsCentredAndTheFocusInTheFileName) {
    // A working folder longer than any fixed path buffer.
    std::filesystem::path deep = m_folder;
    for (int i = 0; i < 6; ++i) {
        deep /= std::string(60, static_cast<char>('a' + i));
    }
    std::filesystem::create_directories(deep);
    ASSERT_EQ(chdir(deep.c_str()), 0);

    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        QWidget* pWindow = dlg.GetWidget();
        EXPECT_EQ(pWindow->windowTitle(), "Vantor");
        EXPECT_EQ(Filename(dlg)->text().toStdString(), deep.string() + "/Testfile.Dat");
        EXPECT_EQ(Size(dlg)->text(), "0");
        QStringList units;
        for (int i = 0; i < Unit(dlg)->count(); ++i) {
            units << Unit(dlg)->itemText(i);
        }
        EXPECT_EQ(units, QStringList({"Bytes", "Kb", "Mb", "Gb", "Tb", "Pb", "Eb"}));
        EXPECT_EQ(Unit(dlg)->currentText(), "Bytes");
        EXPECT_FALSE(Random(dlg)->isChecked());
        EXPECT_FALSE(Quick(dlg)->isChecked());
        EXPECT_EQ(Result(dlg)->text(), "");
        EXPECT_FALSE(Bar(dlg)->isVisible());
        EXPECT_TRUE(Button(dlg, IDOK)->isDefault());
        EXPECT_EQ(QApplication::focusWidget(), Filename(dlg));
        EXPECT_EQ(Filename(dlg)->selectedText(), Filename(dlg)->text());  // typing replaces it
        EXPECT_EQ(Filename(dlg)->selectedText(), Filename(dlg)->text());

        const QPoint centre = pWindow->frameGeometry().center();
        const QPoint screenCentre = pWindow->screen()->availableGeometry().center();
        EXPECT_LE((centre - screenCentre).manhattanLength(), 4);

        EXPECT_EQ(dlg.m_nUnit, 0);
        EXPECT_EQ(dlg.m_strFolder, deep.string());
    });
}

TEST_F(MainDialogTest, TabVisitsTheTabStopsInTemplateOrderAndLabelsNameTheBoxes) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        const int expected[] = {IDC_BROWSE, IDC_SIZE, IDC_UNIT,  IDC_RANDOM,
                                IDOK,       IDCANCEL, IDC_QUICK, IDC_FILENAME};
        for (const int nId : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget()->objectName(), ControlObjectName(nId));
        }
        EXPECT_EQ(Filename(dlg)->accessibleName(), "Filename");
        EXPECT_EQ(Size(dlg)->accessibleName(), "Size");
        EXPECT_EQ(Button(dlg, IDOK)->text(), "&Create");
        EXPECT_EQ(Button(dlg, IDCANCEL)->text(), "Cl&ose");
        EXPECT_EQ(Random(dlg)->text(), "&Random content");
    });
}

TEST_F(MainDialogTest, ResultLineFollowsEveryEditAndUnitChange) {
    CCountingTestFileDlg dlg;
    RunModal(dlg, [&] {
        TypeSize(Size(dlg), "5");
        EXPECT_EQ(Result(dlg)->text(), "5 Bytes");
        ChooseUnit(Unit(dlg), 2);
        EXPECT_EQ(Result(dlg)->text(), "5.120.000 Bytes");
        ChooseUnit(Unit(dlg), 1);
        EXPECT_EQ(Result(dlg)->text(), "5.120 Bytes");

        // An equal text is left alone, so the caret stays where the user types.
        TypeSize(Size(dlg), "5");
        QTest::keyClick(Size(dlg), Qt::Key_Home);
        QTest::keyClicks(Size(dlg), "12");
        EXPECT_EQ(Size(dlg)->text(), "125");
        EXPECT_EQ(Result(dlg)->text(), "128.000 Bytes");

        // A pasted 007 is read as 7 and written back plainly, without a second dispatch.
        const int nBefore = dlg.nSizeChanges;
        Size(dlg)->selectAll();
        Size(dlg)->insert("007");
        EXPECT_EQ(Size(dlg)->text(), "7");
        EXPECT_EQ(Result(dlg)->text(), "7.168 Bytes");
        EXPECT_EQ(dlg.nSizeChanges, nBefore + 1);

        TypeSize(Size(dlg), "19");
        ChooseUnit(Unit(dlg), 6);
        EXPECT_EQ(Result(dlg)->text(), "Too large: more than 18.446.744.073.709.551.615 Bytes");
        TypeSize(Size(dlg), "18");
        EXPECT_EQ(Result(dlg)->text(), "18.432.000.000.000.000.000 Bytes");
        TypeSize(Size(dlg), "4294967295");
        ChooseUnit(Unit(dlg), 0);
        EXPECT_EQ(Result(dlg)->text(), "4.294.967.295 Bytes");
    });
}

TEST_F(MainDialogTest, RefusedSizeShowsOneBoxPutsTheLastNumberBackAndKeepsLaterMembers) {
    CBoxAnswers boxes;
    CCountingTestFileDlg dlg;
    RunModal(dlg, [&] {
        TypeSize(Size(dlg), "5");
        ChooseUnit(Unit(dlg), 2);
        ASSERT_EQ(Result(dlg)->text(), "5.120.000 Bytes");

        // Changes that reach no handler: read by the next exchange, if it gets that far.
        Filename(dlg)->setText("/elsewhere/name.bin");
        Random(dlg)->setChecked(true);
        Unit(dlg)->setCurrentIndex(4);

        const int nBefore = dlg.nSizeChanges;
        Size(dlg)->setFocus();
        Size(dlg)->end(false);
        QTest::keyClick(Size(dlg), Qt::Key_X);

        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].strText, UNSIGNED_NUMBER_REFUSAL);
        EXPECT_EQ(boxes.calls[0].strCaption, AfxGetApp()->GetTitle());
        EXPECT_EQ(dlg.nSizeChanges, nBefore + 1);
        EXPECT_EQ(Size(dlg)->text(), "5");
        EXPECT_EQ(QApplication::focusWidget(), Size(dlg));
        EXPECT_EQ(Result(dlg)->text(), "5.120.000 Bytes");
        // Read before the size: taken. After it: kept, and written back into the controls.
        EXPECT_EQ(dlg.m_strFilename, "/elsewhere/name.bin");
        EXPECT_FALSE(dlg.m_bRandom);
        EXPECT_FALSE(Random(dlg)->isChecked());
        EXPECT_EQ(dlg.m_nUnit, 2);
        EXPECT_EQ(Unit(dlg)->currentText(), "Mb");

        // An emptied box is refused the same way.
        Size(dlg)->selectAll();
        QTest::keyClick(Size(dlg), Qt::Key_Backspace);
        EXPECT_EQ(boxes.calls.size(), 2u);
        EXPECT_EQ(Size(dlg)->text(), "5");
        EXPECT_EQ(dlg.m_dwSize, 5u);
    });
}

// A control that already holds what an exchange writes is not touched: the name box keeps its
// cursor while every keystroke in the size box writes the form back.
TEST_F(MainDialogTest, AnExchangeLeavesAControlThatHoldsItsTextAsItWas) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        Filename(dlg)->setFocus();
        Filename(dlg)->setCursorPosition(3);
        TypeSize(Size(dlg), "42");
        EXPECT_EQ(Result(dlg)->text(), "42 Bytes");
        EXPECT_EQ(Filename(dlg)->cursorPosition(), 3);
        EXPECT_TRUE(Filename(dlg)->isUndoAvailable() || !Filename(dlg)->isModified());
    });
}

TEST_F(MainDialogTest, QuickCreateCarriesRandomContentWithIt) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        QTest::mouseClick(Quick(dlg), Qt::LeftButton);
        EXPECT_TRUE(Quick(dlg)->isChecked());
        EXPECT_TRUE(Random(dlg)->isChecked());
        QTest::mouseClick(Quick(dlg), Qt::LeftButton);
        EXPECT_FALSE(Quick(dlg)->isChecked());
        EXPECT_FALSE(Random(dlg)->isChecked());

        QTest::mouseClick(Random(dlg), Qt::LeftButton);
        EXPECT_TRUE(Random(dlg)->isChecked());
        EXPECT_FALSE(Quick(dlg)->isChecked());
        // Clearing Quick Create clears Random content even when only that was ticked.
        QTest::mouseClick(Quick(dlg), Qt::LeftButton);
        QTest::mouseClick(Quick(dlg), Qt::LeftButton);
        EXPECT_FALSE(Random(dlg)->isChecked());
        EXPECT_TRUE(dlg.m_bQuick == false && dlg.m_bRandom == false);
    });
}

TEST_F(MainDialogTest, UpDownStepsByOneWithinZeroTo32767) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        auto* pUpDown = dlg.GetWidget()->findChild<QWidget*>(ControlObjectName(IDC_SIZE_SPIN));
        ASSERT_NE(pUpDown, nullptr);
        const QList<QToolButton*> arrows = pUpDown->findChildren<QToolButton*>();
        ASSERT_EQ(arrows.size(), 2);
        QToolButton* pUp = arrows[0]->arrowType() == Qt::UpArrow ? arrows[0] : arrows[1];
        QToolButton* pDown = pUp == arrows[0] ? arrows[1] : arrows[0];
        // At the buddy's right edge.
        EXPECT_EQ(pUpDown->geometry().left(), Size(dlg)->geometry().right() + 1);

        QTest::mouseClick(pUp, Qt::LeftButton);
        EXPECT_EQ(Size(dlg)->text(), "1");
        EXPECT_EQ(Result(dlg)->text(), "1 Bytes");
        QTest::mouseClick(pDown, Qt::LeftButton);
        QTest::mouseClick(pDown, Qt::LeftButton);
        EXPECT_EQ(Size(dlg)->text(), "0");
        EXPECT_EQ(Result(dlg)->text(), "0 Bytes");

        TypeSize(Size(dlg), "999");
        QTest::keyClick(Size(dlg), Qt::Key_Up);
        EXPECT_EQ(Size(dlg)->text(), "1000");
        EXPECT_EQ(Result(dlg)->text(), "1.000 Bytes");

        TypeSize(Size(dlg), "32766");
        QTest::keyClick(Size(dlg), Qt::Key_Up);
        QTest::keyClick(Size(dlg), Qt::Key_Up);
        EXPECT_EQ(Size(dlg)->text(), "32767");
        QTest::keyClick(Size(dlg), Qt::Key_Down);
        EXPECT_EQ(Size(dlg)->text(), "32766");

        // A number above the range steps from the range's end.
        TypeSize(Size(dlg), "100000");
        QTest::mouseClick(pUp, Qt::LeftButton);
        EXPECT_EQ(Size(dlg)->text(), "32767");

        // At the end it last stepped to, a box that holds no number gets the end's. Emptied
        // unheard: an emptied box that a handler sees is refused with a box of its own.
        {
            const QSignalBlocker quiet(Size(dlg));
            Size(dlg)->clear();
        }
        QTest::mouseClick(pUp, Qt::LeftButton);
        EXPECT_EQ(Size(dlg)->text(), "32767");
    });
}

// A range given upside down (the lower bound above the upper) keeps its meaning: Up moves towards
// the upper bound, here down, and each end still stops the steps.
TEST_F(MainDialogTest, UpDownWithAnUpsideDownRangeStepsTowardsItsUpperBound) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        dlg.GetDlgItemAs<CSpinButtonCtrl>(IDC_SIZE_SPIN)->SetRange32(10, 5);
        TypeSize(Size(dlg), "7");
        QTest::keyClick(Size(dlg), Qt::Key_Up);
        EXPECT_EQ(Size(dlg)->text(), "6");
        QTest::keyClick(Size(dlg), Qt::Key_Down);
        QTest::keyClick(Size(dlg), Qt::Key_Down);
        EXPECT_EQ(Size(dlg)->text(), "8");
        for (int n = 0; n < 5; ++n) {
            QTest::keyClick(Size(dlg), Qt::Key_Up);
        }
        EXPECT_EQ(Size(dlg)->text(), "5");
        for (int n = 0; n < 7; ++n) {
            QTest::keyClick(Size(dlg), Qt::Key_Down);
        }
        EXPECT_EQ(Size(dlg)->text(), "10");
    });
}

TEST_F(MainDialogTest, EscCloseAndTheWindowsCloseButtonEndTheDialog) {
    {
        CTestFileDlg dlg;
        EXPECT_EQ(RunModal(dlg, [&] { QTest::keyClick(Filename(dlg), Qt::Key_Escape); }), IDCANCEL);
    }
    {
        CTestFileDlg dlg;
        EXPECT_EQ(RunModal(dlg, [&] { QTest::mouseClick(Button(dlg, IDCANCEL), Qt::LeftButton); }),
                  IDCANCEL);
    }
    {
        CTestFileDlg dlg;
        EXPECT_EQ(RunModal(dlg, [&] { dlg.GetWidget()->close(); }), IDCANCEL);
    }
    {
        CTestFileDlg dlg;
        // The mnemonic clicks the button the way a mouse does, with its short press shown.
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               QTest::keyClick(dlg.GetWidget()->windowHandle(), Qt::Key_O,
                                               Qt::AltModifier);
                               QTRY_VERIFY(!dlg.GetWidget()->isVisible());
                           }),
                  IDCANCEL);
    }
}

TEST_F(MainDialogTest, AWorkingFolderThatCannotBeReadLeavesTheNameRelative) {
    const std::filesystem::path gone = m_folder / "gone";
    std::filesystem::create_directory(gone);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    std::filesystem::remove(gone);

    CTestFileDlg dlg;
    EXPECT_EQ(dlg.m_strFolder, "");
    EXPECT_EQ(dlg.m_strFilename, "Testfile.Dat");
}
