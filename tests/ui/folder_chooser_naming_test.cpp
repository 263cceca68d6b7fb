// A new folder's name typed in place as a user types it: at once after the click, with the
// model's rows coming and going meanwhile; Enter, Esc and Tab in the name.
#include "tests/support/chooser_window_fixture.h"

namespace {

class FolderNamingTest : public FolderChooserTest {
protected:
    // Make New Folder clicked, or pressed with its mnemonic, and the keys typed straight after,
    // each to the focus.
    void MakeAndType(QDialog& chooser, const QString& name, bool bByKey = false) {
        if (bByKey) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::AltModifier);
        } else {
            QTest::mouseClick(ChooserButton(chooser, "&Make New Folder"), Qt::LeftButton);
        }
        TypeAtTheFocus(name);
    }
};

}  // namespace

TEST_F(FolderNamingTest, KeysTypedAtOnceNameTheFolderAndEnterKeepsTheChooserOpen) {
    CBoxAnswers boxes;
    const std::string strFolder = FromTheStartFolder([&](QDialog& chooser) {
        MakeAndType(chooser, "Plain");
        // The model learns of the new folder meanwhile: its rows come and go.
        QTest::qWait(100);
        TypeAtTheFocus(" text");
        PressAtTheFocus(Qt::Key_Return);
        EXPECT_EQ(OpenChooser(), &chooser) << "Enter in the name closed the chooser";
        ASSERT_TRUE(ShowsFolder(chooser, Folder("Plain text")));
        EXPECT_TRUE(std::filesystem::is_directory(m_folder / "Plain text"));
        EXPECT_FALSE(std::filesystem::exists(m_folder / "New Folder"));
        EXPECT_TRUE(Editor(chooser)->isHidden());
        EXPECT_EQ(QApplication::focusWidget(), Tree(chooser));
        EXPECT_TRUE(boxes.calls.empty());
        // Enter again is the chooser's: it takes the renamed folder.
        PressAtTheFocus(Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return OpenChooser() == nullptr; }, PATIENCE_MS));
    });
    EXPECT_EQ(strFolder, Folder("Plain text"));
}

TEST_F(FolderNamingTest, KeysTypedAtOnceAfterTheMnemonicNameTheFolder) {
    FromTheStartFolder([&](QDialog& chooser) {
        MakeAndType(chooser, "Keyed", true);
        PressAtTheFocus(Qt::Key_Return);
        EXPECT_EQ(OpenChooser(), &chooser) << "Enter closed the chooser";
        EXPECT_TRUE(ShowsFolder(chooser, Folder("Keyed")));
        EXPECT_TRUE(std::filesystem::is_directory(m_folder / "Keyed"));
    });
}

TEST_F(FolderNamingTest, EscCancelsTheNameOnly) {
    FromTheStartFolder([&](QDialog& chooser) {
        MakeAndType(chooser, "gone");
        PressAtTheFocus(Qt::Key_Escape);
        // The folder is made by the worker: the keys wait for it.
        EXPECT_TRUE(ShowsFolder(chooser, Folder("New Folder")));
        EXPECT_EQ(OpenChooser(), &chooser) << "Esc in the name closed the chooser";
        EXPECT_TRUE(Editor(chooser)->isHidden());
        EXPECT_TRUE(std::filesystem::is_directory(m_folder / "New Folder"));
        EXPECT_FALSE(std::filesystem::exists(m_folder / "gone"));
    });
}

TEST_F(FolderNamingTest, TabAfterTheNameLeavesTheHighlightOnTheRenamedFolder) {
    MakeFolder("zzz after");  // a row below the new folder, where the cursor must not go
    const std::string strFolder = FromTheStartFolder([&](QDialog& chooser) {
        MakeAndType(chooser, "Tabbed");
        PressAtTheFocus(Qt::Key_Tab);
        ASSERT_TRUE(ShowsFolder(chooser, Folder("Tabbed")));
        QTest::qWait(100);  // the rows settle
        EXPECT_EQ(Highlighted(chooser), Folder("Tabbed"));
        QTest::mouseClick(ChooserButton(chooser, "OK"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return OpenChooser() == nullptr; }, PATIENCE_MS));
    });
    EXPECT_EQ(strFolder, Folder("Tabbed"));
}

TEST_F(FolderNamingTest, AClickOnOkTakesTheNameBeingTyped) {
    const std::string strFolder = FromTheStartFolder([&](QDialog& chooser) {
        MakeAndType(chooser, "clicked");
        QTest::mouseClick(ChooserButton(chooser, "OK"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return OpenChooser() == nullptr; }, PATIENCE_MS));
    });
    EXPECT_EQ(strFolder, Folder("clicked"));
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "clicked"));
}
