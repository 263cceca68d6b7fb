// The main dialog's window extras: its window menu and what the menu's commands do, the About
// box, the window icons and the minimised window's paint.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <functional>

#include "framework/icon.h"
#include "framework/message_box.h"
#include "framework/win_app.h"
#include "framework/window_menu.h"
#include "tests/support/main_dialog_fixture.h"
#include "ui/minimised_icon.h"

namespace {

const QStringList WINDOW_MENU = {"&Close\tAlt+F4", "-", "&About Vantor..."};

// For the length of a test the dialog is the application's main window, as in the program:
// the owner of what opens without one.
class CMainWindowScope {
public:
    explicit CMainWindowScope(CWnd& wnd) { AfxGetApp()->m_pMainWnd = &wnd; }
    ~CMainWindowScope() { AfxGetApp()->m_pMainWnd = nullptr; }
    CMainWindowScope(const CMainWindowScope&) = delete;
    CMainWindowScope& operator=(const CMainWindowScope&) = delete;
};

// Runs open(), which should show a popup menu, and reads the menu's entries while it is shown
// ("-" for a separator); then chooses the entry with the text pick, or closes the menu when
// there is none. Empty when no menu opened. beforeChoice runs just before the choice is made.
QStringList ReadMenu(const std::function<void()>& open, const QString& pick = {},
                     const std::function<void()>& beforeChoice = {}) {
    QStringList entries;
    bool bLooked = false;
    QTimer::singleShot(0, [&] {
        bLooked = true;
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (pMenu == nullptr) {
            return;
        }
        QAction* pChosen = nullptr;
        for (QAction* pAction : pMenu->actions()) {
            entries << (pAction->isSeparator() ? QString("-") : pAction->text());
            if (!pick.isEmpty() && pAction->text() == pick) {
                pChosen = pAction;
            }
        }
        if (pChosen != nullptr) {
            if (beforeChoice) {
                beforeChoice();
            }
            pMenu->setActiveAction(pChosen);
            QTest::keyClick(pMenu, Qt::Key_Return);
        } else {
            QTest::keyClick(pMenu, Qt::Key_Escape);
        }
    });
    open();
    // A control's own menu opens without waiting for the choice.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bLooked; }));
    return entries;
}

// A right-click on the dialog's background, away from every control.
void RightClickBackground(QWidget* pWindow) {
    const QPoint place(2, pWindow->height() - 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, place, pWindow->mapToGlobal(place));
    QApplication::sendEvent(pWindow, &event);
}

// What a user sees of the About box, read while it is open; then the box is ended with end.
struct AboutBoxSeen {
    bool bShown = false;
    QString caption;
    bool bOwnedByTheDialog = false;
    bool bModal = false;
};

void WhenAboutBoxOpens(const CDialog& main, AboutBoxSeen& seen,
                       const std::function<void(QDialog*)>& use) {
    QTimer::singleShot(0, [&main, &seen, use] {
        auto* pAbout = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (pAbout == nullptr || pAbout == main.GetWidget()) {
            return;
        }
        seen.bShown = pAbout->isVisible();
        seen.caption = pAbout->windowTitle();
        seen.bOwnedByTheDialog = pAbout->parentWidget() == main.GetWidget();
        seen.bModal = pAbout->isModal();
        use(pAbout);
        if (pAbout->isVisible()) {
            pAbout->done(-2);  // a failed expectation must not leave the test hanging
        }
    });
}

// A click through the window system, so that modality applies as it does to a user's.
void ClickThroughWindow(const CDialog& dlg, QWidget* pControl) {
    QTest::mouseClick(dlg.GetWidget()->windowHandle(), Qt::LeftButton, {},
                      pControl->mapTo(dlg.GetWidget(), pControl->rect().center()));
}

// Handles the close command itself by clicking Random, whose handler asks for the default
// handling of its own message.
class CDefaultInACommandDlg final : public CTestFileDlg {
public:
    bool bClickHandled = false;

protected:
    bool OnWndMsg(const AfxMessage& message) override {
        if (message.nMessage == WM_SYSCOMMAND && message.wParam == SC_CLOSE) {
            Control<QCheckBox>(*this, IDC_RANDOM)->click();
            return true;
        }
        if (message.nMessage == WM_COMMAND && message.nCode == BN_CLICKED &&
            message.nId == IDC_RANDOM) {
            bClickHandled = true;
            Default();
            return true;
        }
        return CTestFileDlg::OnWndMsg(message);
    }
};

}  // namespace

TEST(CentredIconOffset, CentresWithTheOddPixelFirstAndTruncatesTowardZero) {
    struct Case {
        int nClient;
        int nIcon;
        int nOffset;
    };
    const Case cases[] = {
        {36, 32, 2},  {37, 32, 3}, {32, 32, 0},   // room to spare, an odd pixel, none
        {31, 32, 0},  {30, 32, 0}, {29, 32, -1},  // one, two, three pixels too small
        {0, 32, -15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CentredIconOffset(c.nClient, c.nIcon), c.nOffset)
            << c.nClient << " for " << c.nIcon;
    }
}

TEST_F(MainDialogTest, WindowMenuHoldsCloseThenASeparatorAndTheAboutEntry) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        const CMenu* pMenu = dlg.GetSystemMenu(false);
        ASSERT_NE(pMenu, nullptr);
        ASSERT_EQ(pMenu->GetMenuItemCount(), 3);
        EXPECT_EQ(pMenu->GetMenuItemID(0), SC_CLOSE);
        EXPECT_EQ(pMenu->GetMenuItemID(1), 0u);
        EXPECT_EQ(pMenu->GetMenuString(2), "&About Vantor...");
        EXPECT_EQ(pMenu->GetMenuItemID(2), static_cast<UINT>(IDM_ABOUTBOX));

        // What opens it: a right-click on the background; the menu key or Shift+F10 on a
        // control without a menu of its own.
        EXPECT_EQ(ReadMenu([&] { RightClickBackground(dlg.GetWidget()); }), WINDOW_MENU);
        QWidget* const controls[] = {Button(dlg, IDC_BROWSE), Random(dlg), Unit(dlg),
                                     Button(dlg, IDOK)};
        for (QWidget* pControl : controls) {
            pControl->setFocus();
            EXPECT_EQ(ReadMenu([&] { QTest::keyClick(pControl, Qt::Key_Menu); }), WINDOW_MENU)
                << pControl->objectName().toStdString();
            EXPECT_EQ(ReadMenu([&] { QTest::keyClick(pControl, Qt::Key_F10, Qt::ShiftModifier); }),
                      WINDOW_MENU)
                << pControl->objectName().toStdString();
        }
        EXPECT_FALSE(Random(dlg)->isChecked());

        // The file name box keeps its own menu.
        Filename(dlg)->setFocus();
        const QStringList editMenu =
            ReadMenu([&] { QTest::keyClick(Filename(dlg), Qt::Key_F10, Qt::ShiftModifier); });
        EXPECT_FALSE(editMenu.isEmpty());
        EXPECT_FALSE(editMenu.contains("&About Vantor..."));
        EXPECT_TRUE(dlg.GetWidget()->isVisible());

        // Asked to revert, the menu goes back to the system's own entries.
        EXPECT_EQ(dlg.GetSystemMenu(true), nullptr);
        EXPECT_EQ(dlg.GetSystemMenu(false)->GetMenuItemCount(), 1);
    });
}

TEST_F(MainDialogTest, OnlyTheMenuKeyAndShiftF10OpenTheWindowMenu) {
    struct Case {
        Qt::Key nKey;
        Qt::KeyboardModifiers modifiers;
        bool bOpens;
    };
    const Case cases[] = {
        {Qt::Key_Menu, Qt::NoModifier, true},
        {Qt::Key_F10, Qt::ShiftModifier, true},
        {Qt::Key_F10, Qt::NoModifier, false},  // the menu bar's key elsewhere; here nothing
        {Qt::Key_F10, Qt::ControlModifier, false},
        {Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier, false},
        {Qt::Key_Menu, Qt::ShiftModifier, false},
    };
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        QWidget* pBrowse = Button(dlg, IDC_BROWSE);  // no menu of its own
        for (const Case& c : cases) {
            pBrowse->setFocus();
            const QStringList entries =
                ReadMenu([&] { QTest::keyClick(pBrowse, c.nKey, c.modifiers); });
            EXPECT_EQ(entries, c.bOpens ? WINDOW_MENU : QStringList())
                << QKeySequence(c.nKey | c.modifiers).toString().toStdString();
        }
    });
}

TEST_F(MainDialogTest, TheKeyboardOpensTheWindowMenuBelowTheFocusedControl) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        QWidget* const controls[] = {Button(dlg, IDC_BROWSE), Unit(dlg), Button(dlg, IDOK)};
        for (QWidget* pControl : controls) {
            pControl->setFocus();
            QRect menuPlace;
            QTimer::singleShot(0, [&] {
                if (QWidget* pMenu = QApplication::activePopupWidget()) {
                    menuPlace = pMenu->geometry();
                    pMenu->close();
                }
            });
            QTest::keyClick(pControl, Qt::Key_Menu);
            // Its top-left corner at the control's bottom-left: the control stays in sight.
            const QPoint below = pControl->mapToGlobal(QPoint(0, pControl->height()));
            EXPECT_EQ(menuPlace.topLeft(), below) << pControl->objectName().toStdString();
        }
    });
}

TEST_F(MainDialogTest, SystemCommands0x10To0x1FOpenTheAboutBoxOverTheBlockedDialog) {
    CTestFileDlg dlg;
    const CMainWindowScope mainWindow(dlg);
    RunModal(dlg, [&] {
        Filename(dlg)->setText("/tmp/some/where.bin");
        Size(dlg)->setText("5");
        QTest::keyClick(Unit(dlg), Qt::Key_Down);
        QTest::keyClick(Unit(dlg), Qt::Key_Down);
        const QString result = Result(dlg)->text();
        ASSERT_EQ(result, "5.120.000 Bytes");

        // Each way to end the box in turn: Enter, Esc, the caption's close button.
        const std::function<void(QDialog*)> ends[] = {
            [](QDialog* pAbout) { QTest::keyClick(pAbout, Qt::Key_Return); },
            [](QDialog* pAbout) { QTest::keyClick(pAbout, Qt::Key_Escape); },
            [](QDialog* pAbout) { pAbout->close(); },
        };
        for (UINT nCommand = 0x10; nCommand <= 0x1F; ++nCommand) {
            AboutBoxSeen seen;
            bool bQuickTaken = true;
            bool bEnded = false;
            WhenAboutBoxOpens(dlg, seen, [&](QDialog* pAbout) {
                ClickThroughWindow(dlg, Quick(dlg));
                bQuickTaken = Quick(dlg)->isChecked();
                ends[nCommand % 3](pAbout);
                bEnded = !pAbout->isVisible();
            });
            dlg.SendMessage(WM_SYSCOMMAND, nCommand, 0);
            EXPECT_TRUE(seen.bShown) << nCommand;
            EXPECT_EQ(seen.caption, "About Vantor") << nCommand;
            EXPECT_TRUE(seen.bOwnedByTheDialog) << nCommand;
            EXPECT_TRUE(seen.bModal) << nCommand;
            EXPECT_FALSE(bQuickTaken) << "the dialog took a click under the box, " << nCommand;
            EXPECT_TRUE(bEnded) << nCommand;
        }

        EXPECT_EQ(QApplication::activeModalWidget(), dlg.GetWidget());
        EXPECT_EQ(Filename(dlg)->text(), "/tmp/some/where.bin");
        EXPECT_EQ(Size(dlg)->text(), "5");
        EXPECT_EQ(Unit(dlg)->currentText(), "Mb");
        EXPECT_EQ(Result(dlg)->text(), result);
        EXPECT_FALSE(Quick(dlg)->isChecked());
        EXPECT_FALSE(Random(dlg)->isChecked());
        // And the dialog takes input again.
        ClickThroughWindow(dlg, Quick(dlg));
        EXPECT_TRUE(Quick(dlg)->isChecked());
        EXPECT_TRUE(Random(dlg)->isChecked());
    });
}

TEST_F(MainDialogTest, TheWindowMenusAboutEntryOpensTheAboutBox) {
    CTestFileDlg dlg;
    const CMainWindowScope mainWindow(dlg);
    RunModal(dlg, [&] {
        AboutBoxSeen seen;
        const QStringList entries = ReadMenu(
            [&] { RightClickBackground(dlg.GetWidget()); }, "&About Vantor...",
            [&] {
                WhenAboutBoxOpens(dlg, seen,
                                  [](QDialog* pAbout) { QTest::keyClick(pAbout, Qt::Key_Escape); });
            });
        EXPECT_EQ(entries, WINDOW_MENU);
        EXPECT_TRUE(seen.bShown);
        EXPECT_EQ(seen.caption, "About Vantor");
        EXPECT_TRUE(seen.bOwnedByTheDialog);
        EXPECT_TRUE(dlg.GetWidget()->isVisible());
    });
}

TEST_F(MainDialogTest, TheCloseCommandEndsTheDialogAndOtherCommandsDoNothingHere) {
    struct Case {
        UINT nCommand;
        bool bEnds;
    };
    const Case cases[] = {
        {SC_CLOSE, true}, {SC_CLOSE | 0xF, true},  // the low four bits are the system's own
        {0xF010, false},                           // move: the window manager's
        {0xF020, false},                           // minimise: a dialog has no such box
        {0x0020, false},  {0x0000, false},
    };
    for (const Case& c : cases) {
        CTestFileDlg dlg;
        const intptr_t nResult = RunModal(dlg, [&] {
            dlg.SendMessage(WM_SYSCOMMAND, c.nCommand, 0);
            QApplication::processEvents();
            EXPECT_EQ(QApplication::activeModalWidget(), c.bEnds ? nullptr : dlg.GetWidget())
                << std::hex << c.nCommand;
        });
        EXPECT_EQ(nResult, c.bEnds ? IDCANCEL : -2) << std::hex << c.nCommand;
    }

    // Chosen from the menu, as a user does.
    CTestFileDlg dlg;
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           ReadMenu([&] { RightClickBackground(dlg.GetWidget()); },
                                    "&Close\tAlt+F4");
                           QTRY_VERIFY(!dlg.GetWidget()->isVisible());
                       }),
              IDCANCEL);
}

TEST_F(MainDialogTest, DefaultInACommandHandlerAnswersTheCommandNotTheMessageAroundIt) {
    CDefaultInACommandDlg dlg;
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
                           QApplication::processEvents();
                           EXPECT_TRUE(dlg.bClickHandled);
                           EXPECT_TRUE(dlg.GetWidget()->isVisible());
                       }),
              -2);
}

TEST_F(MainDialogTest, TheAboutBoxShowsTheIconTheVersionAndOK) {
    CTestFileDlg dlg;
    const CMainWindowScope mainWindow(dlg);
    RunModal(dlg, [&] {
        AboutBoxSeen seen;
        WhenAboutBoxOpens(dlg, seen, [&](QDialog* pAbout) {
            QLabel* pIcon = nullptr;
            QLabel* pText = nullptr;
            for (QLabel* pLabel : pAbout->findChildren<QLabel*>()) {
                (pLabel->pixmap().isNull() ? pText : pIcon) = pLabel;
            }
            ASSERT_NE(pIcon, nullptr);
            ASSERT_NE(pText, nullptr);
            const int nIconSize = GetSystemMetrics(SM_CXICON);
            EXPECT_EQ(pIcon->pixmap().deviceIndependentSize().toSize(),
                      QSize(nIconSize, nIconSize));
            EXPECT_EQ(pIcon->size(), QSize(nIconSize, nIconSize));
            EXPECT_EQ(pIcon->pixmap().toImage(),
                      QIconFromHandle(AfxLoadIcon(IDR_MAINFRAME))
                          .pixmap(QSize(nIconSize, nIconSize), pIcon->devicePixelRatioF())
                          .toImage());
            EXPECT_EQ(pText->text(), "Vantor Version 1.0");

            // An ampersand shows as itself: drawn like a plain ampersand of a label whose
            // ampersands are mnemonics and which therefore writes it twice.
            pText->setText("Vantor & Co");
            QLabel reference("Vantor && Co", pAbout);
            reference.setBuddy(pIcon);
            reference.setGeometry(pText->geometry());
            reference.setAlignment(pText->alignment());
            EXPECT_EQ(pText->grab().toImage(), reference.grab().toImage());

            const QList<QPushButton*> buttons = pAbout->findChildren<QPushButton*>();
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_EQ(buttons[0]->text(), "OK");
            EXPECT_TRUE(buttons[0]->isDefault());
            EXPECT_EQ(pAbout->focusWidget(), buttons[0]);
            QTest::keyClick(pAbout, Qt::Key_Escape);
        });
        dlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        EXPECT_TRUE(seen.bShown);
    });
}

TEST_F(MainDialogTest, OneIconOfEverySizeServesTheWindowAndTheDragImage) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        const HICON hBig = dlg.GetIcon(true);
        ASSERT_NE(hBig, nullptr);
        EXPECT_EQ(dlg.GetIcon(false), hBig);
        EXPECT_EQ(hBig, AfxLoadIcon(IDR_MAINFRAME));
        EXPECT_EQ(dlg.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(hBig));

        const QList<QSize> sizes = dlg.GetWidget()->windowIcon().availableSizes();
        for (const int nSize : {16, 32, 48, 64, 128, 256}) {
            EXPECT_TRUE(sizes.contains(QSize(nSize, nSize))) << nSize;
        }
    });
}

TEST_F(MainDialogTest, AMinimisedWindowPaintsOnlyItsIconInTheMiddle) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        QWidget* pWindow = dlg.GetWidget();
        const int nIcon = GetSystemMetrics(SM_CXICON);
        const QPoint origin(CentredIconOffset(pWindow->width(), nIcon),
                            CentredIconOffset(pWindow->height(), nIcon));
        // The icon over the erased background, as the minimised window should show it.
        QImage expected(nIcon, nIcon, QImage::Format_ARGB32_Premultiplied);
        expected.fill(pWindow->palette().color(pWindow->backgroundRole()));
        {
            QPainter painter(&expected);
            QIconFromHandle(AfxLoadIcon(IDR_MAINFRAME)).paint(&painter, expected.rect());
        }

        // The window alone, without its controls, as a desktop that painted minimised windows
        // would ask for it; Linux desktops never do.
        const auto paintWindow = [&] {
            QImage image(pWindow->size(), expected.format());
            image.fill(Qt::transparent);
            pWindow->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            return image;
        };
        const QRect iconPlace(origin, expected.size());

        pWindow->setWindowState(Qt::WindowMinimized);
        ASSERT_TRUE(dlg.IsIconic());
        const QImage minimised = paintWindow();
        EXPECT_EQ(minimised.copy(iconPlace), expected);
        QImage background(origin.x(), minimised.height(), expected.format());
        background.fill(pWindow->palette().color(pWindow->backgroundRole()));
        EXPECT_EQ(minimised.copy(0, 0, origin.x(), minimised.height()), background);

        pWindow->setWindowState(Qt::WindowNoState);
        ASSERT_FALSE(dlg.IsIconic());
        EXPECT_NE(paintWindow().copy(iconPlace), expected);
    });
}

// The real boxes, not the test seam: the icon and the buttons of each kind the program shows,
// and its text as it stands, a file name that looks like markup included.
TEST(MessageBoxTest, ShowsTheIconAndButtonsOfItsKindAndItsTextAsItStands) {
    const struct {
        unsigned nType;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton answer;
        int nAnswer;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::No, IDNO},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::Yes, IDYES},
        {MB_ICONINFORMATION, QMessageBox::Information, QMessageBox::Ok, IDOK},
        {MB_ICONEXCLAMATION, QMessageBox::Warning, QMessageBox::Ok, IDOK},
        {MB_ICONSTOP, QMessageBox::Critical, QMessageBox::Ok, IDOK},
    };
    const QString text = QStringLiteral("<b>report.bin</b> &amp; more");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nType);
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        QString shownText;
        QTimer::singleShot(0, [&] {
            QMessageBox* pBox = nullptr;
            if (!QTest::qWaitFor([&] {
                    return (pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) !=
                           nullptr;
                })) {
                ADD_FAILURE() << "no box";
                return;
            }
            shown = pBox->icon();
            format = pBox->textFormat();
            shownText = pBox->text();
            QAbstractButton* pButton = pBox->button(c.answer);
            ASSERT_NE(pButton, nullptr);
            pButton->click();
        });
        EXPECT_EQ(ShowMessageBox({nullptr, text.toStdString(), "Caption", c.nType}), c.nAnswer);
        EXPECT_EQ(shown, c.icon);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(shownText, text);
    }
}

// An end without a begin changes nothing: the next begin still shows the wait cursor.
TEST(WaitCursorTest, AnEndWithoutABeginChangesNothing) {
    CWinApp* pApp = AfxGetApp();
    ASSERT_NE(pApp, nullptr);
    pApp->EndWaitCursor();
    EXPECT_EQ(pApp->GetWaitCursorCount(), 0);
    pApp->BeginWaitCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    pApp->EndWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(pApp->GetWaitCursorCount(), 0);
}
