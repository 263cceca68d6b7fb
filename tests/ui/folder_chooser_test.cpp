// The chooser window itself on the offscreen platform, opened by "..." in the main dialog: where
// it opens, the status line, the typed box, confirming and refusing, and Make New Folder.
#include "tests/support/chooser_window_fixture.h"

// The chooser is opened through the dialog's Browse button, and the lambda runs its checks while
// the window is up. It ends with Esc, so the last two checks show that a cancelled browse changes
// neither the folder nor the file name.
TEST_F(FolderChooserTest, OpensAtTheStartFolderWithItsPathShownAndTheFocusInTheBox) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        EXPECT_EQ(Button(dlg, IDC_BROWSE)->accessibleName(), "Choose a folder");
        Browse(dlg, [&](QDialog& chooser) {
            EXPECT_EQ(chooser.windowTitle(), "Choose a Folder");
            // The label is dereferenced without a null check: it has to exist even when no title
            // is shown, only hidden.
            EXPECT_FALSE(chooser.findChild<QLabel*>(QStringLiteral("title"))->isVisible());
            EXPECT_EQ(chooser.parentWidget(), dlg.GetWidget());
            ASSERT_TRUE(ShowsFolder(chooser, m_folder.string()));
            EXPECT_EQ(QApplication::focusWidget(), Box(chooser));
            // The whole path is selected, so the first key typed replaces it.
            EXPECT_EQ(Box(chooser)->selectedText(), Box(chooser)->text());
            EXPECT_EQ(Box(chooser)->accessibleName(), "Folder");
            EXPECT_EQ(Tree(chooser)->accessibleName(), "Folders");
            // Tab: the box, the tree, then the buttons in the order shown.
            const QWidget* expected[] = {Tree(chooser), ChooserButton(chooser, "&Make New Folder"),
                                         ChooserButton(chooser, "OK"),
                                         ChooserButton(chooser, "Cancel"), Box(chooser)};
            // Five presses for five entries: the walk starts in the box and the last entry is the
            // box again, which shows that the tab order closes on itself and holds no other stop.
            for (const QWidget* pNext : expected) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                EXPECT_EQ(QApplication::focusWidget(), pNext);
            }
            QTest::keyClick(Box(chooser), Qt::Key_Escape);
            EXPECT_EQ(OpenChooser(), nullptr) << "Esc leaves it open";
        });
        EXPECT_EQ(dlg.m_strFolder, m_folder.string());
        EXPECT_EQ(Filename(dlg)->text().toStdString(), Folder("Testfile.Dat"));
    });
}

TEST_F(FolderChooserTest, AStartFolderThatIsGoneOpensAtTheRoot) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        dlg.m_strFolder = Folder("gone");
        Browse(dlg, [&](QDialog& chooser) { EXPECT_TRUE(ShowsFolder(chooser, "/")); });
        // Nothing in the lambda confirms the chooser, so the dialog keeps the missing folder it
        // had and does not take over the root shown meanwhile.
        EXPECT_EQ(dlg.m_strFolder, Folder("gone"));
    });
}

TEST_F(FolderChooserTest, ANewHighlightReplacesTheStatusText) {
    MakeFolder("alpha");
    FromTheStartFolder([&](QDialog& chooser) {
        // The status line shows what the program set, nothing of the chooser's own.
        QTreeView* pTree = Tree(chooser);
        pTree->setFocus();
        QTest::keyClick(pTree, Qt::Key_Right);  // opens the folder
        // Rows arrive some time after the folder is opened. Down has to wait for the one child,
        // alpha, or there would be no row below the start folder to move to.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return pTree->model()->rowCount(pTree->currentIndex()) == 1; }, PATIENCE_MS));
        QTest::keyClick(pTree, Qt::Key_Down);
        EXPECT_TRUE(ShowsFolder(chooser, Folder("alpha")));
        QTest::keyClick(pTree, Qt::Key_Up);
        EXPECT_TRUE(ShowsFolder(chooser, m_folder.string()));
    });
}

// Three entries are refused in turn: a path that does not exist, an empty box and a plain file.
// Each round has to find OK enabled after the edit and disabled after Enter, with the chooser
// still open.
TEST_F(FolderChooserTest, ATypedFolderThatDoesNotExistDisablesOkAndKeepsTheChooserOpen) {
    MakeFolder("real");
    const std::string strFolder = FromTheStartFolder([&](QDialog& chooser) {
        QPushButton* pOk = ChooserButton(chooser, "OK");
        for (const std::string& strTyped :
             {Folder("missing"), std::string(), Folder("Testfile.Dat")}) {
            // Made only in its own round, just before the path is typed. Without it the path would
            // merely be missing, the same case as the first round. The temporary stream closes the
            // file at the end of the statement.
            if (strTyped == Folder("Testfile.Dat")) {
                std::ofstream(strTyped).put('x');  // a file, not a folder
            }
            TypeIntoBox(chooser, strTyped);
            // An empty string has no keys to type, so the box is emptied directly.
            if (strTyped.empty()) {
                Box(chooser)->clear();
            }
            // From the second round on, OK was left disabled by the round before, so this also
            // shows that an edit alone enables it again, before the new text is judged.
            EXPECT_TRUE(pOk->isEnabled());
            PressReturn(chooser);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !pOk->isEnabled(); }, PATIENCE_MS))
                << "typed " << strTyped;
            EXPECT_EQ(OpenChooser(), &chooser);
            // Refused text leaves the highlight on the start folder.
            EXPECT_EQ(Highlighted(chooser), m_folder.string());
        }
        // Correcting the text gives OK back. Enter in the completion list that offers the
        // folder confirms it, as in the box.
        TypeIntoBox(chooser, Folder("real"));
        EXPECT_TRUE(pOk->isEnabled());
        EXPECT_TRUE(ShowsFolder(chooser, Folder("real")));
        // The list has to be up before Enter is pressed, or the key would not be tried in the list
        // but in the box, which is another case.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() != nullptr; },
                                    PATIENCE_MS));
        PressReturn(chooser);
        // Checked without a wait: the chooser has to be closed by the time the key press returns.
        EXPECT_EQ(OpenChooser(), nullptr);
    });
    EXPECT_EQ(strFolder, Folder("real"));
}

// Two browses in one dialog: the first confirms a typed path with Enter, the second starts from
// that result and confirms with OK. The file name follows each time, from one/two/Testfile.Dat to
// home/.hidden/inside/Testfile.Dat.
TEST_F(FolderChooserTest, AConfirmedFolderMovesTheFileAndTheNextBrowseStartsThere) {
    MakeFolder("one/two");
    MakeFolder("home/.hidden/inside");
    const QByteArray home = qgetenv("HOME");
    // "~" is resolved through HOME, so it has to point into the test's folder before the path is
    // typed.
    qputenv("HOME", Folder("home").c_str());
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        // A value entered before browsing, to show that taking over the new folder does not reset
        // the rest of the form.
        Size(dlg)->setText("7");
        // Typed and confirmed at once, before the highlight has had time to follow.
        Browse(dlg, [&](QDialog& chooser) {
            ASSERT_TRUE(ShowsFolder(chooser, m_folder.string()));
            // The slash at the end is typed on purpose: the folder handed back is expected without
            // it.
            TypeIntoBox(chooser, Folder("one/two") + "/");
            PressReturn(chooser);
            EXPECT_TRUE(QTest::qWaitFor([&] { return OpenChooser() == nullptr; }, PATIENCE_MS));
        });
        EXPECT_EQ(dlg.m_strFolder, Folder("one/two"));
        EXPECT_EQ(Filename(dlg)->text().toStdString(), Folder("one/two/Testfile.Dat"));
        EXPECT_EQ(Size(dlg)->text(), "7");

        // Opens where the last one ended; "~" is the home folder, hidden folders named show.
        Browse(dlg, [&](QDialog& chooser) {
            ASSERT_TRUE(ShowsFolder(chooser, Folder("one/two")));
            TypeIntoBox(chooser, "~/.hidden/inside");
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return Highlighted(chooser) == Folder("home/.hidden/inside"); },
                PATIENCE_MS));
            // The status line shows the full path, while the box keeps the short form as typed.
            EXPECT_EQ(Status(chooser)->text().toStdString(), Folder("home/.hidden/inside"));
            EXPECT_EQ(Box(chooser)->text(), "~/.hidden/inside") << "rewritten under the typist";
            QTest::mouseClick(ChooserButton(chooser, "OK"), Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return OpenChooser() == nullptr; }, PATIENCE_MS));
        });
        EXPECT_EQ(dlg.m_strFilename, Folder("home/.hidden/inside/Testfile.Dat"));
    });
    // Put back for the tests that follow. A failed ASSERT returns only from the lambda it stands
    // in, so it does not skip this line.
    qputenv("HOME", home);
}

// A folder the program asked for is looked up off the GUI thread; a user who types before the
// answer comes keeps the typed text, and the highlight follows it, not the older request.
TEST_F(FolderChooserTest, TextTypedBeforeARequestedFolderIsFoundIsKept) {
    MakeFolder("asked");
    MakeFolder("typed");
    const std::string strFolder = FromTheStartFolder([&](QDialog& chooser) {
        // No wait between the request and the typing: the text has to be in the box while the
        // request may still be unanswered. The reference cast throws if the window does not
        // implement the interface.
        dynamic_cast<IFolderChooserWindow&>(chooser).SetSelection(Folder("asked"));
        TypeIntoBox(chooser, Folder("typed"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Highlighted(chooser) == Folder("typed"); }, PATIENCE_MS))
            << "highlight " << Highlighted(chooser) << ", box "
            << Box(chooser)->text().toStdString();
        // Read only after the highlight has followed the text; an answer to the older request that
        // overwrote the box would show here as "asked".
        EXPECT_EQ(Box(chooser)->text().toStdString(), Folder("typed"));
        PressReturn(chooser);
        EXPECT_TRUE(QTest::qWaitFor([&] { return OpenChooser() == nullptr; }, PATIENCE_MS));
    });
    EXPECT_EQ(strFolder, Folder("typed"));
}

TEST_F(FolderChooserTest, MakeNewFolderMakesItUnderTheHighlightAndNamesItInPlace) {
    MakeFolder("New Folder");  // taken: the next free name is used
    CBoxAnswers boxes;
    FromTheStartFolder([&](QDialog& chooser) {
        QTest::mouseClick(ChooserButton(chooser, "&Make New Folder"), Qt::LeftButton);
        ASSERT_TRUE(ShowsFolder(chooser, Folder("New Folder 2")));
        EXPECT_TRUE(std::filesystem::is_directory(m_folder / "New Folder 2"));

        // The name is typed in place; Enter takes it and leaves the chooser open.
        auto* pEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(pEditor, nullptr);
        // The box is a line edit too, so the cast alone would not tell the name editor from it.
        ASSERT_NE(pEditor, Box(chooser));
        pEditor->selectAll();
        QTest::keyClicks(pEditor, "made");
        QTest::keyClick(pEditor, Qt::Key_Return);
        ASSERT_TRUE(ShowsFolder(chooser, Folder("made")));
        EXPECT_TRUE(std::filesystem::is_directory(m_folder / "made"));
        // The old name is gone, so the folder was renamed and not made a second time.
        EXPECT_FALSE(std::filesystem::exists(m_folder / "New Folder 2"));
        EXPECT_EQ(OpenChooser(), &chooser);
        EXPECT_TRUE(boxes.calls.empty());

        // The file system refuses: the highlighted folder has gone.
        std::filesystem::remove(m_folder / "made");
        QTest::mouseClick(ChooserButton(chooser, "&Make New Folder"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.calls.empty(); }, PATIENCE_MS));
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].strText, "Cannot make a new folder in \"" + Folder("made") +
                                              "\": No such file or directory.");
        EXPECT_EQ(boxes.calls[0].strCaption, "Choose a Folder");
    });
}

// The folder "keep" is empty, and POSIX rename() lets a directory replace an empty one without an
// error. A plain rename would therefore succeed and leave one folder where there were two, so the
// test expects a refusal and both folders still there.
TEST_F(FolderChooserTest, RenamingTheNewFolderNeverReplacesAnother) {
    MakeFolder("keep");
    CBoxAnswers boxes;
    FromTheStartFolder([&](QDialog& chooser) {
        QTest::mouseClick(ChooserButton(chooser, "&Make New Folder"), Qt::LeftButton);
        ASSERT_TRUE(ShowsFolder(chooser, Folder("New Folder")));
        auto* pEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(pEditor, nullptr);
        pEditor->selectAll();
        QTest::keyClicks(pEditor, "keep");
        QTest::keyClick(pEditor, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.calls.empty(); }, PATIENCE_MS));
        EXPECT_EQ(boxes.calls[0].strText,
                  "Cannot rename \"" + Folder("New Folder") + "\" to \"keep\": File exists.");
        EXPECT_TRUE(std::filesystem::is_directory(m_folder / "New Folder"));
        EXPECT_TRUE(std::filesystem::is_directory(m_folder / "keep"));
        EXPECT_EQ(Highlighted(chooser), Folder("New Folder"));
    });
}

TEST_F(FolderChooserTest, WithATitleAndNeitherBoxNorStatusLineEnterTakesTheHighlight) {
    MakeFolder("sub");
    CStartFolderBrowser browser(nullptr, 0);
    browser.SetTitle(std::string("Where should it go?"));
    // Neither BIF_EDITBOX nor BIF_STATUSTEXT is set. The box is then absent altogether, while the
    // status label still exists and is only hidden.
    browser.SetFlags(BIF_RETURNONLYFSDIRS);
    browser.SetStartFolder(Folder("sub"));
    // Set up before Browse(), which does not return until the chooser has closed.
    WhenChooserOpens([&](QDialog& chooser) {
        auto* pTitle = chooser.findChild<QLabel*>(QStringLiteral("title"));
        EXPECT_TRUE(pTitle->isVisible());
        EXPECT_EQ(pTitle->text(), "Where should it go?");
        EXPECT_EQ(Box(chooser), nullptr);
        EXPECT_FALSE(Status(chooser)->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), Tree(chooser));
        // Enter takes whatever is highlighted, so the start folder has to be reached first.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return Highlighted(chooser) == Folder("sub"); }, PATIENCE_MS));
        QTest::keyClick(Tree(chooser), Qt::Key_Return);
        if (OpenChooser() != nullptr) {
            ADD_FAILURE() << "Enter left the chooser open";
        }
    });
    EXPECT_TRUE(browser.Browse());
    EXPECT_EQ(browser.GetPath(), Folder("sub"));
}
