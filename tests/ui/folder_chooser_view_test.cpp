// What the chooser's window shows: hidden folders asked for by name, the tree's own cursor as it
// takes the focus, its size on the screen, deep folders and long paths, the home folder, a
// highlighted folder that goes away, and what a screen reader is offered.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QScreen>
#include <QScrollBar>

#include "tests/support/chooser_window_fixture.h"

namespace {

// Records each folder the chooser reports highlighted.
class CRecordingBrowser final : public CStartFolderBrowser {
public:
    using CStartFolderBrowser::CStartFolderBrowser;

    std::vector<std::string> highlighted;

protected:
    void OnSelChanged(LPCITEMIDLIST pidl) override {
        std::string strPath;
        SHGetPathFromIDListA(pidl, strPath);
        highlighted.push_back(strPath);
        CStartFolderBrowser::OnSelChanged(pidl);
    }
};

class FolderChooserViewTest : public FolderChooserTest {
protected:
    static QRect GlobalRect(const QWidget& widget) {
        return {widget.mapToGlobal(QPoint(0, 0)), widget.size()};
    }
};

}  // namespace

// The start folder's rows are read first, and the hidden folder is left out of them; then it is
// named, typed by the user or asked for by the program.
TEST_F(FolderChooserViewTest, AHiddenFolderNamedUnderAListedFolderShows) {
    MakeFolder("shown");
    MakeFolder(".secret");
    for (const bool bTyped : {true, false}) {
        FromTheStartFolder([&](QDialog& chooser) {
            QTreeView* pTree = Tree(chooser);
            pTree->expand(pTree->currentIndex());
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return pTree->model()->rowCount(pTree->currentIndex()) == 1; }, PATIENCE_MS));
            if (bTyped) {
                TypeIntoBox(chooser, Folder(".secret"));
            } else {
                dynamic_cast<IFolderChooserWindow&>(chooser).SetSelection(Folder(".secret"));
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return Highlighted(chooser) == Folder(".secret"); },
                                        PATIENCE_MS))
                << (bTyped ? "typed" : "asked for") << ", highlight " << Highlighted(chooser);
        });
    }
}

TEST_F(FolderChooserViewTest, HomeFoldersCompleteAsTypedAndHiddenOnesOnceADotIsTyped) {
    MakeFolder("home/Documents");
    MakeFolder("home/.config");
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", Folder("home").c_str());
    FromTheStartFolder([&](QDialog& chooser) {
        for (const auto& [typed, offered] :
             {std::pair{"~/Do", "~/Documents"}, std::pair{"~/.con", "~/.config"}}) {
            TypeIntoBox(chooser, typed);
            QCompleter* pCompleter = Box(chooser)->completer();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return pCompleter->completionCount() == 1 && pCompleter->setCurrentRow(0) &&
                           pCompleter->currentCompletion() == offered;
                },
                PATIENCE_MS))
                << typed << " offers " << pCompleter->completionCount() << ", "
                << pCompleter->currentCompletion().toStdString();
        }
    });
    qputenv("HOME", home);
}

// Down then Enter in the completion list takes the offered name into the box; the chooser stays
// open for the user to confirm it.
TEST_F(FolderChooserViewTest, EnterOnAnOfferedNameTakesIt) {
    MakeFolder("deep");
    FromTheStartFolder([&](QDialog& chooser) {
        TypeIntoBox(chooser, Folder("de"));
        QCompleter* pCompleter = Box(chooser)->completer();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return pCompleter->popup()->isVisible() && pCompleter->completionCount() == 1; },
            PATIENCE_MS));
        QTest::keyClick(pCompleter->popup(), Qt::Key_Down);
        PressReturn(chooser);
        EXPECT_EQ(Box(chooser)->text().toStdString(), Folder("deep"));
        EXPECT_FALSE(QTest::qWaitFor([&] { return OpenChooser() != &chooser; }, 500))
            << "Enter on the offered name confirmed the chooser";
    });
}

// The folders along a typed path are read as it is typed: the list comes up once they are.
TEST_F(FolderChooserViewTest, TheCompletionListShowsOnceTheTypedFolderIsRead) {
    MakeFolder("deep/er/Documents");
    MakeFolder("deep/er/Downloads");
    FromTheStartFolder([&](QDialog& chooser) {
        TypeIntoBox(chooser, Folder("deep/er/Do"));
        QCompleter* pCompleter = Box(chooser)->completer();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return pCompleter->popup()->isVisible() && pCompleter->completionCount() == 2; },
            PATIENCE_MS))
            << "offers " << pCompleter->completionCount();
    });
}

TEST_F(FolderChooserViewTest, TheTreeTakingTheFocusReportsNoFolderOfItsOwn) {
    MakeFolder("sub");
    CRecordingBrowser browser(nullptr, 0, Folder("sub"));
    browser.SetFlags(BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT);  // no box: the tree has the focus
    WhenChooserOpens([&](QDialog& chooser) {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return Highlighted(chooser) == Folder("sub"); }, PATIENCE_MS));
        QTest::qWait(50);
        EXPECT_EQ(browser.highlighted, std::vector<std::string>{Folder("sub")});
    });
    browser.Browse();
}

TEST(FitChooserSizeTest, KeepsToTheFreeAreaAndStopsAtTheMinimum) {
    const QSize wanted(460, 520);
    const QSize minimum(300, 200);
    EXPECT_EQ(FitChooserSize(wanted, minimum, QRect(0, 0, 1280, 800)), wanted);
    // 1280×800 at scale 2, less a panel.
    EXPECT_EQ(FitChooserSize(wanted, minimum, QRect(0, 0, 640, 376)), QSize(460, 338));
    EXPECT_EQ(FitChooserSize(wanted, minimum, QRect(0, 0, 320, 200)), QSize(300, 200));
}

TEST_F(FolderChooserViewTest, FitsTheScreenWithEveryButtonOnIt) {
    FromTheStartFolder([&](QDialog& chooser) {
        const QRect screen = chooser.screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(chooser.geometry()))
            << "chooser " << chooser.width() << "x" << chooser.height() << " on " << screen.width()
            << "x" << screen.height();
        for (const char* pszButton : {"OK", "Cancel", "&Make New Folder"}) {
            EXPECT_TRUE(screen.contains(GlobalRect(*ChooserButton(chooser, pszButton))))
                << pszButton;
        }
        EXPECT_GE(Tree(chooser)->height(), Tree(chooser)->fontMetrics().height() * 4);
    });
}

// The chooser is sized in its font's lines and characters: with a larger font it is larger, and
// a name that fitted still fits.
TEST_F(FolderChooserViewTest, ALargerFontGivesALargerChooserWithNoScrollBarAcross) {
    // The larger chooser is 684 pixels across at the test's font.
    if (QGuiApplication::primaryScreen()->availableGeometry().width() < 770) {
        GTEST_SKIP() << "the screen has no room for a larger chooser";
    }
    MakeFolder("start/a folder with a name of some length");
    const QFont font = QApplication::font();
    QSize sizes[2];
    for (const int nScale : {2, 3}) {
        QFont larger = font;
        larger.setPointSizeF(font.pointSizeF() * nScale / 2);
        QApplication::setFont(larger);
        FromFolder(Folder("start"), [&](QDialog& chooser) {
            QTreeView* pTree = Tree(chooser);
            pTree->expand(pTree->currentIndex());
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return pTree->model()->rowCount(pTree->currentIndex()) == 1; }, PATIENCE_MS));
            QTest::qWait(50);
            sizes[nScale - 2] = chooser.size();
            EXPECT_FALSE(pTree->horizontalScrollBar()->isVisible())
                << "at " << nScale << "/2 of the font, " << chooser.width() << " wide";
        });
    }
    QApplication::setFont(font);
    EXPECT_GE(sizes[1].width(), sizes[0].width() * 5 / 4)
        << sizes[0].width() << " then " << sizes[1].width();
    EXPECT_GT(sizes[1].height(), sizes[0].height());
}

TEST_F(FolderChooserViewTest, ADeepFolderScrollsIntoViewAndItsPathIsCutInTheMiddle) {
    std::string strDeep = m_folder.string();
    for (int nLevel = 0; nLevel < 14; ++nLevel) {
        strDeep += "/a-folder-with-a-rather-long-name-" + std::to_string(nLevel);
    }
    std::filesystem::create_directories(strDeep);
    FromFolder(strDeep, [&](QDialog& chooser) {
        QTreeView* pTree = Tree(chooser);
        const auto rowShown = [&] {
            const QRect rect = pTree->visualRect(pTree->currentIndex());
            return rect.left() >= 0 && rect.left() < pTree->viewport()->width() / 2;
        };
        EXPECT_TRUE(QTest::qWaitFor(rowShown, PATIENCE_MS))
            << "row at " << pTree->visualRect(pTree->currentIndex()).left() << " of "
            << pTree->viewport()->width();

        auto* pStatus = static_cast<CStatusLine*>(Status(chooser));
        const QString shown = pStatus->ShownText();
        EXPECT_EQ(pStatus->text().toStdString(), strDeep);
        EXPECT_EQ(pStatus->toolTip().toStdString(), strDeep);
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QString::fromStdString(m_folder.string().substr(0, 4))));
        EXPECT_TRUE(shown.endsWith(QStringLiteral("name-13")));
        EXPECT_LE(pStatus->fontMetrics().horizontalAdvance(shown), pStatus->width());
    });
}

// Home highlights the home folder and opens it, as it is where the user picks among its folders.
TEST_F(FolderChooserViewTest, TheHomeFolderIsOneStepAway) {
    MakeFolder("home/inside");
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", Folder("home").c_str());
    const std::string strFolder = FromTheStartFolder([&](QDialog& chooser) {
        auto* pHome = chooser.findChild<QPushButton*>(QStringLiteral("home"));
        ASSERT_NE(pHome, nullptr);
        QTest::mouseClick(pHome, Qt::LeftButton);
        EXPECT_TRUE(ShowsFolder(chooser, Folder("home")));
        QTreeView* pTree = Tree(chooser);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return pTree->isExpanded(pTree->currentIndex()) &&
                       pTree->model()->rowCount(pTree->currentIndex()) == 1;
            },
            PATIENCE_MS))
            << "home expanded: " << pTree->isExpanded(pTree->currentIndex());
        ChooserButton(chooser, "OK")->click();
    });
    qputenv("HOME", home);
    EXPECT_EQ(strFolder, Folder("home"));
}

TEST_F(FolderChooserViewTest, AHighlightedFolderThatGoesGivesWayToItsParent) {
    for (const char* pszName : {"a/b", "a/c", "a/d", "a/.hidden"}) {
        MakeFolder(pszName);
    }
    const std::string strFolder = FromFolder(Folder("a/b"), [&](QDialog& chooser) {
        QTest::qWait(200);  // the listing of a is read and watched
        std::filesystem::remove(m_folder / "a/b");
        EXPECT_TRUE(ShowsFolder(chooser, Folder("a")));
        QTest::qWait(100);
        EXPECT_EQ(Highlighted(chooser), Folder("a"));
        // The folder that went is looked for again as the tree changes; that shows no hidden
        // folder, as its path runs through none.
        QTreeView* pTree = Tree(chooser);
        EXPECT_EQ(pTree->model()->rowCount(pTree->currentIndex()), 2);
        PressReturn(chooser);
        EXPECT_TRUE(QTest::qWaitFor([&] { return OpenChooser() == nullptr; }, PATIENCE_MS));
    });
    EXPECT_EQ(strFolder, Folder("a"));
}

// Typed, the folder is highlighted from the box's text; once it goes, the box names the parent
// the highlight fell back to, and Enter confirms that.
TEST_F(FolderChooserViewTest, ATypedFolderThatGoesGivesTheBoxItsParent) {
    for (const char* pszName : {"a/b", "a/c"}) {
        MakeFolder(pszName);
    }
    const std::string strFolder = FromFolder(Folder("a/c"), [&](QDialog& chooser) {
        TypeIntoBox(chooser, Folder("a/b"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Highlighted(chooser) == Folder("a/b"); }, PATIENCE_MS));
        QTest::qWait(200);  // the listing of a is read and watched
        std::filesystem::remove(m_folder / "a/b");
        EXPECT_TRUE(ShowsFolder(chooser, Folder("a")));
        // Selected, as the typist still has the box: what comes next replaces it.
        EXPECT_EQ(Box(chooser)->selectedText(), Box(chooser)->text());
        PressReturn(chooser);
        EXPECT_TRUE(QTest::qWaitFor([&] { return OpenChooser() == nullptr; }, PATIENCE_MS))
            << "OK enabled: " << ChooserButton(chooser, "OK")->isEnabled();
    });
    EXPECT_EQ(strFolder, Folder("a"));
}

// "~" and the start of a user's name offer that user's home: root is on every system.
TEST_F(FolderChooserViewTest, AUserNameCompletesAfterATilde) {
    FromTheStartFolder([&](QDialog& chooser) {
        TypeIntoBox(chooser, "~ro");
        QCompleter* pCompleter = Box(chooser)->completer();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (int nRow = 0; pCompleter->setCurrentRow(nRow); ++nRow) {
                    if (pCompleter->currentCompletion() == QStringLiteral("~root/")) {
                        return true;
                    }
                }
                return false;
            },
            PATIENCE_MS))
            << "~ro offers " << pCompleter->completionCount();
        // Once a name is taken, its folders are offered.
        TypeIntoBox(chooser, "~root/");
        EXPECT_TRUE(QTest::qWaitFor([&] { return Highlighted(chooser) == "/root"; }, PATIENCE_MS))
            << Highlighted(chooser);
    });
}

TEST_F(FolderChooserViewTest, TheTreeOffersAScreenReaderItsOneColumn) {
    FromTheStartFolder([&](QDialog& chooser) {
        QAccessibleInterface* pTree = QAccessible::queryAccessibleInterface(Tree(chooser));
        ASSERT_NE(pTree, nullptr);
        ASSERT_NE(pTree->tableInterface(), nullptr);
        EXPECT_EQ(pTree->tableInterface()->columnCount(), 1);
        EXPECT_EQ(pTree->text(QAccessible::Name), "Folders");
    });
}

TEST_F(FolderChooserViewTest, TheRootIsNamedSlash) {
    CStartFolderBrowser browser(nullptr, 0, "/");
    browser.SetFlags(BIF_EDITBOX);  // no path asked for: the display name is what comes back
    WhenChooserOpens([&](QDialog& chooser) {
        ASSERT_TRUE(ShowsFolder(chooser, "/"));
        PressReturn(chooser);
    });
    EXPECT_FALSE(browser.Browse());
    EXPECT_EQ(browser.GetDisplayName(), "/");
}
