// The real program on an X server of its own, driven with xdotool key by key as a user would:
// what the keyboard reaches, the file a run leaves, the overwrite question and the exit status,
// the window menu with its About box, and the window's icon.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_session.h"

#ifndef VANTOR_PROGRAM
#error "VANTOR_PROGRAM must name the vantor binary"
#endif

namespace {

using namespace std::chrono_literals;

constexpr char DIALOG_CAPTION[] = "Vantor";
// Boxes take the program's name as their caption.
constexpr char BOX_CAPTION[] = "vantor";

// What 3 Kb of zeros leave: 3 * 1024 bytes.
const std::string ZEROS(3072, '\0');
// Longer than what a run writes over it, and no byte of it zero.
const std::string OLD_CONTENT(5000, 'x');

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::string& strBytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

class CVantorOnXTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::optional<std::string> missing = CXSession::Missing()) {
            GTEST_SKIP() << *missing;
        }
        const std::string strFolder = MakeTempFolder("vantor-e2e");
        ASSERT_FALSE(strFolder.empty());
        m_folder = strFolder;
        // The program's files go to a folder of their own.
        ASSERT_EQ(::mkdir((m_folder / "files").c_str(), 0755), 0) << std::strerror(errno);

        m_session.Start(m_folder);
        if (HasFatalFailure()) {
            return;
        }
        m_env = m_session.Env();
        if (m_bWindowManager) {
            m_session.StartWindowManager();
            if (HasFatalFailure() || IsSkipped()) {
                return;
            }
        }
        if (m_bAccessibility) {
            m_session.StartAccessibilityBus();
            if (HasFatalFailure() || IsSkipped()) {
                return;
            }
            m_env = m_session.Env();
        }
        std::vector<std::string> args{VANTOR_PROGRAM};
        std::vector<std::string> env = m_env;
        if (m_bDisplayAsOption) {
            // Qt's own option instead of the variable: the command line must reach Qt.
            const auto display = std::find_if(env.begin(), env.end(), [](const std::string& s) {
                return s.rfind("DISPLAY=", 0) == 0;
            });
            args.insert(args.end(), {"-display", display->substr(8), "-style", "fusion"});
            env.erase(display);
        }
        ASSERT_EQ(m_vantor.Start(args, env, (m_folder / "files").string()), "");
        std::vector<std::string> dialogs;
        ASSERT_TRUE(PollUntil([&] {
            dialogs = VisibleWindows(DIALOG_CAPTION);
            return !dialogs.empty() || !m_vantor.Running();
        }));
        ASSERT_EQ(dialogs.size(), 1u) << "vantor running: " << m_vantor.Running();
        m_strDialog = dialogs.front();
    }

    void TearDown() override {
        m_vantor.Stop();
        m_session.Stop();
        const std::string strXvfbLog = m_folder.empty() ? "" : m_session.Log();
        if (HasFailure() && !strXvfbLog.empty()) {
            std::cerr << "Xvfb said:\n" << strXvfbLog;
        }
        std::error_code error;
        if (!m_folder.empty()) {
            std::filesystem::remove_all(m_folder, error);
        }
    }

    // The session's tools, on our display.
    using Placement = CXSession::Placement;
    std::optional<Placement> PlacementOf(const std::string& strWindow) const {
        return m_session.PlacementOf(strWindow);
    }
    std::optional<std::string> Xdotool(const std::vector<std::string>& args) const {
        return m_session.Xdotool(args);
    }
    std::optional<std::string> Tool(const std::string& strName,
                                    const std::vector<std::string>& args) const {
        return m_session.Tool(strName, args);
    }
    std::optional<std::string> Run(const std::string& strProgram,
                                   const std::vector<std::string>& args) const {
        return m_session.Run(strProgram, args);
    }
    std::vector<std::string> VisibleWindows(const std::string& strCaption) const {
        return m_session.VisibleWindows(strCaption);
    }
    bool IsVisible(const std::string& strWindow, const std::string& strCaption) const {
        return m_session.IsVisible(strWindow, strCaption);
    }
    bool Press(const std::string& strWindow, std::initializer_list<std::string> keys) const {
        return m_session.Press(strWindow, keys);
    }
    bool Type(const std::string& strWindow, const std::string& strText) const {
        return m_session.Type(strWindow, strText);
    }

    std::optional<std::string> WaitForQuestion() {
        std::vector<std::string> boxes;
        if (!PollUntil([&] {
                boxes = VisibleWindows(BOX_CAPTION);
                return !boxes.empty();
            })) {
            return std::nullopt;
        }
        return boxes.front();
    }

    // From the file name box, where the dialog starts: two Tabs to the size box, one more to
    // the unit list, where Down goes from Bytes to Kb.
    void ChooseThreeKb() {
        ASSERT_TRUE(Press(m_strDialog, {"Tab", "Tab"}));
        ASSERT_TRUE(Type(m_strDialog, "3"));
        ASSERT_TRUE(Press(m_strDialog, {"Tab", "Down"}));
    }

    // Whether the file holds exactly these bytes; told in sizes, as the contents are long.
    ::testing::AssertionResult FileHolds(const std::string& strExpected) const {
        const std::string strBytes = ReadBytes(File());
        if (strBytes == strExpected) {
            return ::testing::AssertionSuccess();
        }
        const auto nNonZero =
            std::count_if(strBytes.begin(), strBytes.end(), [](char c) { return c != '\0'; });
        return ::testing::AssertionFailure()
               << File() << " holds " << strBytes.size() << " bytes, " << nNonZero
               << " of them not zero, instead of the expected " << strExpected.size();
    }

    // Polled, as a run may still be writing.
    ::testing::AssertionResult FileBecomes(const std::string& strExpected) const {
        if (PollUntil([&] { return static_cast<bool>(FileHolds(strExpected)); })) {
            return ::testing::AssertionSuccess();
        }
        return FileHolds(strExpected);
    }

    void CreateThreeKbOfZeros() {
        ASSERT_NO_FATAL_FAILURE(ChooseThreeKb());
        ASSERT_TRUE(Press(m_strDialog, {"Return"}));
        ASSERT_TRUE(FileBecomes(ZEROS));
    }

    // A first run makes the file; an older, longer one takes its place; Enter asks again.
    void AskAboutAnOlderFile(std::optional<std::string>& question) {
        ASSERT_NO_FATAL_FAILURE(CreateThreeKbOfZeros());
        ASSERT_NO_FATAL_FAILURE(WriteBytes(File(), OLD_CONTENT));
        ASSERT_TRUE(Press(m_strDialog, {"Return"}));
        question = WaitForQuestion();
        ASSERT_TRUE(question) << "no question box";
    }

    // The box closes on the key, and the dialog is still there behind it.
    void Answer(const std::string& strQuestion, const std::string& strKey) {
        ASSERT_TRUE(Press(strQuestion, {strKey}));
        ASSERT_TRUE(PollUntil([&] { return !IsVisible(strQuestion, BOX_CAPTION); }));
        EXPECT_TRUE(IsVisible(m_strDialog, DIALOG_CAPTION));
    }

    // Escape closes the dialog, which ends the program cleanly.
    void CloseWithEscape() {
        ASSERT_TRUE(Press(m_strDialog, {"Escape"}));
        const std::optional<int> status = m_vantor.WaitForExit();
        ASSERT_TRUE(status) << "vantor still runs after Escape";
        EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    std::filesystem::path File() const { return m_folder / "files" / "Testfile.Dat"; }

    std::filesystem::path m_folder;
    std::vector<std::string> m_env;   // the session's, for programs of a test's own
    bool m_bWindowManager = false;    // openbox frames the window
    bool m_bDisplayAsOption = false;  // the display comes as Qt's -display option
    bool m_bAccessibility = false;    // screen readers can hear the program
    CXSession m_session;
    CChild m_vantor;  // last: destroyed first, while its display is still there
    std::string m_strDialog;
};

}  // namespace

TEST_F(CVantorOnXTest, EnterCreatesTheFileAndTheDialogStaysOpen) {
    ASSERT_FALSE(std::filesystem::exists(File()));
    ASSERT_NO_FATAL_FAILURE(CreateThreeKbOfZeros());
    EXPECT_TRUE(m_vantor.Running());
    EXPECT_TRUE(IsVisible(m_strDialog, DIALOG_CAPTION));
    EXPECT_TRUE(VisibleWindows(BOX_CAPTION).empty()) << "a box was shown";
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
    EXPECT_TRUE(FileHolds(ZEROS));
}

TEST_F(CVantorOnXTest, EnterOnAnExistingFileAsksAndYOverwrites) {
    std::optional<std::string> question;
    ASSERT_NO_FATAL_FAILURE(AskAboutAnOlderFile(question));
    EXPECT_TRUE(FileHolds(OLD_CONTENT)) << "written before the answer";
    // The buttons' mnemonics answer without Alt.
    ASSERT_NO_FATAL_FAILURE(Answer(*question, "y"));
    ASSERT_TRUE(FileBecomes(ZEROS));
    EXPECT_TRUE(m_vantor.Running());
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
}

TEST_F(CVantorOnXTest, NKeepsTheExistingFile) {
    std::optional<std::string> question;
    ASSERT_NO_FATAL_FAILURE(AskAboutAnOlderFile(question));
    ASSERT_NO_FATAL_FAILURE(Answer(*question, "n"));
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
    // Checked once the program has ended, so that no late write can slip past.
    EXPECT_TRUE(FileHolds(OLD_CONTENT));
}

TEST_F(CVantorOnXTest, AKeyPressedDuringARunIsTakenWhenTheRunEnds) {
    // 1 Gb takes long enough for a second Return to arrive while the run still writes.
    ASSERT_TRUE(Press(m_strDialog, {"Tab", "Tab"}));
    ASSERT_TRUE(Type(m_strDialog, "1"));
    ASSERT_TRUE(Press(m_strDialog, {"Tab", "Down", "Down", "Down"}));
    ASSERT_TRUE(Press(m_strDialog, {"Return"}));
    ASSERT_TRUE(Press(m_strDialog, {"Return"}));

    // The second run finds the first one's file and asks, with no further input to wake it.
    const std::optional<std::string> question = WaitForQuestion();
    ASSERT_TRUE(question) << "the Return pressed during the run was not taken after it";
    EXPECT_EQ(std::filesystem::file_size(File()), 1024000000u);
    ASSERT_NO_FATAL_FAILURE(Answer(*question, "n"));
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
}

TEST_F(CVantorOnXTest, TheKeyboardOpensTheWindowMenuAndItsAboutBoxAndEscClosesIt) {
    if (!FindOnPath("xwininfo")) {
        GTEST_SKIP() << "needs xwininfo (scripts/setup installs it)";
    }
    // A popup menu is no window that xdotool lists: it is found among all of the screen's.
    const auto menuShown = [&] {
        const std::string strTree = Tool("xwininfo", {"-root", "-tree"}).value_or("");
        return strTree.find("\"vantor\": (\"vantor\" \"vantor\")") != std::string::npos;
    };
    for (const char* szMenuKey : {"Menu", "shift+F10"}) {
        SCOPED_TRACE(szMenuKey);
        // From the file name box, Tab reaches "...", which has no context menu of its own.
        ASSERT_TRUE(Press(m_strDialog, {"Tab", szMenuKey}));
        ASSERT_TRUE(PollUntil(menuShown)) << "no window menu";
        // The open menu holds the keyboard; the mnemonic chooses the About entry.
        ASSERT_TRUE(Xdotool({"key", "a"}));
        std::vector<std::string> abouts;
        ASSERT_TRUE(PollUntil([&] {
            abouts = VisibleWindows("About Vantor");
            return !abouts.empty();
        })) << "no About box";
        EXPECT_FALSE(menuShown()) << "the menu stayed open";
        ASSERT_TRUE(Press(abouts.front(), {"Escape"}));
        ASSERT_TRUE(PollUntil([&] { return VisibleWindows("About Vantor").empty(); }));
        EXPECT_TRUE(m_vantor.Running()) << "Escape in the About box ended the program";
        ASSERT_TRUE(Press(m_strDialog, {"shift+Tab"}));  // back to the file name box
    }
    // The dialog takes input again.
    ASSERT_NO_FATAL_FAILURE(CreateThreeKbOfZeros());
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
}

class CVantorFramedTest : public CVantorOnXTest {
protected:
    CVantorFramedTest() { m_bWindowManager = true; }
};

class CVantorWithQtOptionsTest : public CVantorOnXTest {
protected:
    CVantorWithQtOptionsTest() { m_bDisplayAsOption = true; }
};

class CVantorReadAloudTest : public CVantorOnXTest {
protected:
    CVantorReadAloudTest() { m_bAccessibility = true; }
};

TEST_F(CVantorReadAloudTest, ScreenReadersHearTheControlsByTheirRolesNamesAndValues) {
    // The system's own interpreter: the bindings are a Debian package.
    const std::string strPython = "/usr/bin/python3";
    if (!OutputOf({strPython, "-c", "import pyatspi"}, m_env)) {
        GTEST_SKIP() << "needs python3-pyatspi (scripts/setup installs it)";
    }
    const std::vector<std::string> dump{strPython, ACCESSIBLE_TREE_SCRIPT, "vantor"};
    std::string strTree;
    // The program joins the accessibility bus a moment after its window shows.
    const bool bHeard = PollUntil([&] {
        strTree = OutputOf(dump, m_env).value_or("");
        return strTree.find("\tcheck box\tQuick Create") != std::string::npos;  // the last
    });
    ASSERT_TRUE(bHeard) << "the program never reached the accessibility bus:\n" << strTree;
    for (const char* szLine : {
             "\tspin button\tSize steps\tvalue 0 of 0..32767\n",
             "\tprogress bar\tProgress\tvalue 0 of 0..100\n",
             "\tlabelled by Resulting File:\n",
             "\ttext\tSize\tlabelled by Size\n",
         }) {
        EXPECT_NE(strTree.find(szLine), std::string::npos) << szLine << " missing from\n"
                                                           << strTree;
    }
    EXPECT_EQ(strTree.find("Progress1"), std::string::npos) << strTree;
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
}

// The whole window, frame included, is centred on the 1024 x 768 screen, to the pixel that
// an odd difference in size leaves.
void ExpectCentredOnScreen(const ScreenRect& frame) {
    EXPECT_LE(std::abs(2 * frame.x + frame.cx - 1024), 2) << frame.x << " + " << frame.cx;
    EXPECT_LE(std::abs(2 * frame.y + frame.cy - 768), 2) << frame.y << " + " << frame.cy;
}

TEST_F(CVantorOnXTest, TheDialogOpensCentredOnTheScreen) {
    if (!FindOnPath("xwininfo")) {
        GTEST_SKIP() << "needs xwininfo (scripts/setup installs it)";
    }
    const std::optional<Placement> placement = PlacementOf(m_strDialog);
    ASSERT_TRUE(placement);
    ExpectCentredOnScreen(placement->frame);
}

TEST_F(CVantorFramedTest, TheDialogOpensCentredWithItsFrame) {
    std::optional<Placement> placement;
    // The frame comes first; the window is placed again once it is known.
    ASSERT_TRUE(PollUntil([&] {
        placement = PlacementOf(m_strDialog);
        return placement && placement->frame.cy > placement->client.cy &&
               std::abs(2 * placement->frame.y + placement->frame.cy - 768) <= 2;
    }));
    ExpectCentredOnScreen(placement->frame);
    ASSERT_NO_FATAL_FAILURE(CreateThreeKbOfZeros());
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
}

TEST_F(CVantorOnXTest, TheWindowCarriesItsIconAtTheSmallAndTheLargeSize) {
    if (!FindOnPath("xprop")) {
        GTEST_SKIP() << "needs xprop (scripts/setup installs it)";
    }
    const std::string strIcon = Tool("xprop", {"-id", m_strDialog, "_NET_WM_ICON"}).value_or("");
    for (const char* szSize : {"Icon (16 x 16)", "Icon (32 x 32)"}) {
        EXPECT_NE(strIcon.find(szSize), std::string::npos) << szSize << " missing from\n"
                                                           << strIcon.substr(0, 200);
    }
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
}

TEST_F(CVantorOnXTest, BrowseFromTheKeyboardMovesTheFileIntoATypedFolder) {
    const std::filesystem::path chosen = m_folder / "files" / "chosen folder";
    ASSERT_TRUE(std::filesystem::create_directory(chosen));
    // From the file name box, Tab reaches "..." and Space presses it.
    ASSERT_TRUE(Press(m_strDialog, {"Tab", "space"}));
    std::vector<std::string> choosers;
    ASSERT_TRUE(PollUntil([&] {
        choosers = VisibleWindows("Choose a Folder");
        return !choosers.empty();
    })) << "no chooser";
    // The box has the focus, its text selected: what is typed replaces it.
    ASSERT_TRUE(Type(choosers.front(), chosen.string()));
    ASSERT_TRUE(Press(choosers.front(), {"Return"}));
    ASSERT_TRUE(PollUntil([&] { return !IsVisible(choosers.front(), "Choose a Folder"); }));

    // The focus is back on "...": one Tab to the size box, one more to the unit list.
    ASSERT_TRUE(Press(m_strDialog, {"Tab"}));
    ASSERT_TRUE(Type(m_strDialog, "3"));
    ASSERT_TRUE(Press(m_strDialog, {"Tab", "Down", "alt+c"}));
    EXPECT_TRUE(PollUntil([&] { return ReadBytes(chosen / "Testfile.Dat") == ZEROS; }))
        << "not created in " << chosen;
    EXPECT_FALSE(std::filesystem::exists(File()));
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
}

TEST_F(CVantorWithQtOptionsTest, QtsOwnOptionsReachQt) {
    // Without DISPLAY in its environment, the window can only have come up on our display
    // through -display.
    ASSERT_NO_FATAL_FAILURE(CreateThreeKbOfZeros());
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
}

// xdotool's windowclose destroys the window itself (XDestroyWindow), as any client may; with
// no window left the program ends at once, as on Escape.
TEST_F(CVantorOnXTest, AWindowDestroyedFromOutsideEndsTheProgram) {
    ASSERT_TRUE(Xdotool({"windowclose", m_strDialog}));
    const std::optional<int> status = m_vantor.WaitForExit();
    ASSERT_TRUE(status) << "vantor still runs with its window destroyed";
    EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(CVantorFramedTest, AFramedWindowDestroyedFromOutsideEndsTheProgram) {
    ASSERT_TRUE(Xdotool({"windowclose", m_strDialog}));
    const std::optional<int> status = m_vantor.WaitForExit();
    ASSERT_TRUE(status) << "vantor still runs with its window destroyed";
    EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// During a run, as on Alt+F4: the run finishes its file first, then the program ends.
TEST_F(CVantorOnXTest, AWindowDestroyedDuringARunEndsTheProgramWithTheFileWhole) {
    constexpr std::uintmax_t TOTAL = 1024000000;  // 1 Gb: long enough to be caught writing
    ASSERT_TRUE(Press(m_strDialog, {"Tab", "Tab"}));
    ASSERT_TRUE(Type(m_strDialog, "1"));
    ASSERT_TRUE(Press(m_strDialog, {"Tab", "Down", "Down", "Down", "Return"}));
    std::error_code error;
    ASSERT_TRUE(PollUntil([&] { return std::filesystem::file_size(File(), error) > 0; }));
    ASSERT_TRUE(Xdotool({"windowclose", m_strDialog}));
    ASSERT_LT(std::filesystem::file_size(File()), TOTAL) << "the run ended before the close";

    const std::optional<int> status = m_vantor.WaitForExit();
    ASSERT_TRUE(status) << "vantor still runs with its window destroyed";
    EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(std::filesystem::file_size(File()), TOTAL);
}

// Started in a folder whose name is not UTF-8, the real program names the file in it
// relatively, and Enter makes it there rather than failing on a name the box garbled.
TEST_F(CVantorOnXTest, StartedInAFolderWhoseNameIsNotUtf8TheFileLandsInIt) {
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
    const std::filesystem::path bad = m_folder / "files" / "bad\xFF\xFE";
    ASSERT_TRUE(std::filesystem::create_directory(bad));
    CChild vantor;
    ASSERT_EQ(vantor.Start({VANTOR_PROGRAM}, m_env, bad.string()), "");
    std::vector<std::string> dialogs;
    ASSERT_TRUE(PollUntil([&] {
        dialogs = VisibleWindows(DIALOG_CAPTION);
        return !dialogs.empty() || !vantor.Running();
    }));
    ASSERT_EQ(dialogs.size(), 1u) << "vantor running: " << vantor.Running();
    m_strDialog = dialogs.front();

    ASSERT_NO_FATAL_FAILURE(ChooseThreeKb());
    ASSERT_TRUE(Press(m_strDialog, {"Return"}));
    EXPECT_TRUE(PollUntil([&] { return ReadBytes(bad / "Testfile.Dat") == ZEROS; }))
        << "boxes shown: " << VisibleWindows(BOX_CAPTION).size();
    EXPECT_TRUE(VisibleWindows(BOX_CAPTION).empty()) << "a box was shown";
    ASSERT_TRUE(Press(m_strDialog, {"Escape"}));
    const std::optional<int> status = vantor.WaitForExit();
    ASSERT_TRUE(status) << "vantor still runs after Escape";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

namespace {

// The About box, opened over the dialog from its window menu with the keyboard.
template <class TBase>
class CWithAboutBox : public TBase {
protected:
    std::optional<std::string> OpenAboutBox() {
        // From the file name box, Tab reaches "...", which has no context menu of its own.
        if (!this->Press(this->m_strDialog, {"Tab", "Menu"}) || !PollUntil([&] {
                return this->Tool("xwininfo", {"-root", "-tree"})
                           .value_or("")
                           .find("\"vantor\": (\"vantor\" \"vantor\")") != std::string::npos;
            })) {
            return std::nullopt;
        }
        std::vector<std::string> abouts;
        if (!this->Xdotool({"key", "a"}) || !PollUntil([&] {
                abouts = this->VisibleWindows("About Vantor");
                return !abouts.empty();
            })) {
            return std::nullopt;
        }
        return abouts.front();
    }

    // The box is gone, the program still runs, and Escape in the dialog ends it.
    void ExpectTheAboutBoxGoneAndTheDialogLeft() {
        EXPECT_TRUE(PollUntil([&] { return this->VisibleWindows("About Vantor").empty(); }));
        EXPECT_TRUE(this->m_vantor.Running());
        ASSERT_NO_FATAL_FAILURE(this->CloseWithEscape());
    }
};

using CAboutBoxOnXTest = CWithAboutBox<CVantorOnXTest>;
using CAboutBoxFramedTest = CWithAboutBox<CVantorFramedTest>;

}  // namespace

TEST_F(CAboutBoxOnXTest, AnAboutBoxDestroyedFromOutsideEndsAndTheDialogGoesOn) {
    if (!FindOnPath("xwininfo")) {
        GTEST_SKIP() << "needs xwininfo (scripts/setup installs it)";
    }
    const std::optional<std::string> about = OpenAboutBox();
    ASSERT_TRUE(about) << "no About box";
    ASSERT_TRUE(Xdotool({"windowclose", *about}));
    ASSERT_NO_FATAL_FAILURE(ExpectTheAboutBoxGoneAndTheDialogLeft());
}

// The window manager's close (Alt+F4 here) ends the About box too, though it was opened from
// the window menu's handler of the dialog beneath.
TEST_F(CAboutBoxFramedTest, AltF4EndsTheAboutBox) {
    const std::optional<std::string> about = OpenAboutBox();
    ASSERT_TRUE(about) << "no About box";
    ASSERT_TRUE(Press(*about, {"alt+F4"}));
    ASSERT_NO_FATAL_FAILURE(ExpectTheAboutBoxGoneAndTheDialogLeft());
}

namespace {

// The folder chooser, opened from the file name box with the keyboard ("..." is one Tab on).
template <class TBase>
class CWithChooser : public TBase {
protected:
    std::optional<std::string> OpenChooser() {
        if (!this->Press(this->m_strDialog, {"Tab", "space"})) {
            return std::nullopt;
        }
        std::vector<std::string> choosers;
        if (!PollUntil([&] {
                choosers = this->VisibleWindows("Choose a Folder");
                return !choosers.empty();
            })) {
            return std::nullopt;
        }
        return choosers.front();
    }

    // The chooser closed with strKey; then the keys a user types next go to what has the
    // focus, without anyone focusing a window first: "..." has it, Tab goes to the size box,
    // and Alt+C is a shortcut of the dialog only if the dialog is the active window again.
    void CloseChooserThenCreateWithAltC(const std::string& strKey) {
        const std::optional<std::string> chooser = OpenChooser();
        ASSERT_TRUE(chooser) << "no chooser";
        ASSERT_TRUE(this->Press(*chooser, {strKey}));
        ASSERT_TRUE(PollUntil([&] { return !this->IsVisible(*chooser, "Choose a Folder"); }));
        ASSERT_TRUE(this->Xdotool({"key", "Tab"}));
        ASSERT_TRUE(this->Xdotool({"type", "3"}));
        ASSERT_TRUE(this->Xdotool({"key", "Tab", "Down", "alt+c"}));
        EXPECT_TRUE(this->FileBecomes(ZEROS))
            << "boxes shown: " << this->VisibleWindows(BOX_CAPTION).size();
        EXPECT_TRUE(this->VisibleWindows(BOX_CAPTION).empty()) << "a box was shown";
        ASSERT_NO_FATAL_FAILURE(this->CloseWithEscape());
    }

    // xdotool's windowclose destroys the main window while the chooser is open over it.
    void DestroyTheDialogUnderTheChooser() {
        const std::optional<std::string> chooser = OpenChooser();
        ASSERT_TRUE(chooser) << "no chooser";
        ASSERT_TRUE(this->Xdotool({"windowclose", this->m_strDialog}));
        const std::optional<int> status = this->m_vantor.WaitForExit();
        ASSERT_TRUE(status) << "vantor still runs with its window destroyed; choosers shown: "
                            << this->VisibleWindows("Choose a Folder").size();
        EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
};

using CChooserOnXTest = CWithChooser<CVantorOnXTest>;
using CChooserFramedTest = CWithChooser<CVantorFramedTest>;

}  // namespace

// Without a window manager nobody gives the focus back when a window closes: the dialog takes
// it back itself, so its shortcuts work again.
TEST_F(CChooserOnXTest, AfterEscInTheChooserTheDialogIsActiveAgain) {
    CloseChooserThenCreateWithAltC("Escape");
}

TEST_F(CChooserOnXTest, AfterOkInTheChooserTheDialogIsActiveAgain) {
    CloseChooserThenCreateWithAltC("Return");
}

TEST_F(CChooserFramedTest, AfterEscInTheChooserTheFramedDialogIsActiveAgain) {
    CloseChooserThenCreateWithAltC("Escape");
}

TEST_F(CChooserOnXTest, TheDialogDestroyedUnderTheChooserEndsTheProgram) {
    DestroyTheDialogUnderTheChooser();
}

TEST_F(CChooserFramedTest, TheFramedDialogDestroyedUnderTheChooserEndsTheProgram) {
    DestroyTheDialogUnderTheChooser();
}

// A run of random bytes long enough to be caught writing; then a close request during it
// (Esc, or the window manager's Alt+F4): the window stays up until the file is whole, then the
// program ends.
class CFramedRunTest : public CVantorFramedTest {
protected:
    void CloseDuringARandomRun(const std::string& strKey) {
        constexpr std::uintmax_t TOTAL = 2048000000;  // 2 Gb
        ASSERT_TRUE(Press(m_strDialog, {"Tab", "Tab"}));
        ASSERT_TRUE(Type(m_strDialog, "2"));
        ASSERT_TRUE(Press(m_strDialog, {"Tab", "Down", "Down", "Down", "alt+r"}));
        ASSERT_TRUE(Press(m_strDialog, {"Return"}));
        std::error_code error;
        ASSERT_TRUE(PollUntil([&] { return std::filesystem::file_size(File(), error) > 0; }));
        ASSERT_TRUE(Press(m_strDialog, {strKey}));
        ASSERT_LT(std::filesystem::file_size(File()), TOTAL) << "the run ended before " << strKey;
        // Up for as long as the file grows, looked at as often as the tools allow.
        bool bVanishedEarly = false;
        const auto deadline = Clock::now() + PATIENCE;
        while (m_vantor.Running() && Clock::now() < deadline) {
            const std::uintmax_t nBefore = std::filesystem::file_size(File(), error);
            const bool bVisible = IsVisible(m_strDialog, DIALOG_CAPTION);
            if (!bVisible && std::filesystem::file_size(File(), error) < TOTAL && nBefore < TOTAL &&
                m_vantor.Running()) {
                bVanishedEarly = true;
                break;
            }
            if (!bVisible) {
                break;
            }
        }
        EXPECT_FALSE(bVanishedEarly)
            << "the window went at " << std::filesystem::file_size(File(), error) << " bytes";
        const std::optional<int> status = m_vantor.WaitForExit();
        ASSERT_TRUE(status) << "vantor still runs after " << strKey;
        EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(std::filesystem::file_size(File()), TOTAL);
    }
};

TEST_F(CFramedRunTest, EscDuringARandomRunWaitsForTheFileToBeWhole) {
    CloseDuringARandomRun("Escape");
}

TEST_F(CFramedRunTest, AltF4DuringARandomRunWaitsForTheFileToBeWhole) {
    CloseDuringARandomRun("alt+F4");
}

// Ctrl+Shift+Insert pastes the X selection, as a middle click does, never the clipboard: the
// two hold different names here, and the run says which one the box took.
TEST_F(CVantorOnXTest, CtrlShiftInsertPastesTheSelectionNotTheClipboard) {
    const std::optional<std::string> xclip = FindOnPath("xclip");
    if (!xclip) {
        GTEST_SKIP() << "needs xclip (scripts/setup installs it)";
    }
    const std::filesystem::path fromSelection = m_folder / "files" / "selection.bin";
    const std::filesystem::path fromClipboard = m_folder / "files" / "clipboard.bin";
    // xclip holds each text in the foreground until it is stopped, or the server ends.
    CChild servers[2];
    const std::pair<const char*, std::filesystem::path> texts[] = {{"primary", fromSelection},
                                                                   {"clipboard", fromClipboard}};
    for (std::size_t n = 0; n < 2; ++n) {
        const std::filesystem::path textFile = m_folder / (std::string(texts[n].first) + ".txt");
        ASSERT_NO_FATAL_FAILURE(WriteBytes(textFile, texts[n].second.string()));
        ASSERT_EQ(
            servers[n].Start({*xclip, "-quiet", "-selection", texts[n].first, textFile}, m_env),
            "");
        ASSERT_TRUE(PollUntil([&] {
            return Run(*xclip, {"-o", "-selection", texts[n].first}) == texts[n].second.string();
        })) << texts[n].first
            << " not served";
    }
    // The name box has the focus, its text selected: the paste replaces it.
    ASSERT_TRUE(Press(m_strDialog, {"ctrl+shift+Insert"}));
    ASSERT_NO_FATAL_FAILURE(ChooseThreeKb());
    ASSERT_TRUE(Press(m_strDialog, {"Return"}));
    EXPECT_TRUE(PollUntil([&] { return ReadBytes(fromSelection) == ZEROS; }))
        << "clipboard's file made: " << std::filesystem::exists(fromClipboard)
        << ", default file made: " << std::filesystem::exists(File());
    EXPECT_FALSE(std::filesystem::exists(fromClipboard));
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
}
