// The real program on an X server of its own, driven with xdotool key by key as a user would:
// what the keyboard reaches, the file a run leaves, the overwrite question and the exit status,
// the window menu with its About box, and the window's icon.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/retry_on_signal.h"
#include "tests/support/temp_folder.h"

#ifndef VANTOR_PROGRAM
#error "VANTOR_PROGRAM must name the vantor binary"
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous: X, Qt and a sanitizer build all start slowly on a loaded CI machine.
constexpr auto PATIENCE = 30s;
constexpr auto POLL_INTERVAL = 50ms;

constexpr char DIALOG_CAPTION[] = "Vantor";
// Boxes take the program's name as their caption.
constexpr char BOX_CAPTION[] = "vantor";

// What 3 Kb of zeros leave: 3 * 1024 bytes.
const std::string ZEROS(3072, '\0');
// Longer than what a run writes over it, and no byte of it zero.
const std::string OLD_CONTENT(5000, 'x');

std::optional<std::string> FindOnPath(const std::string& strName) {
    const char* szPath = std::getenv("PATH");
    std::istringstream folders(szPath != nullptr ? szPath : "/usr/bin:/bin");
    std::string strFolder;
    while (std::getline(folders, strFolder, ':')) {
        const std::string strCandidate = (strFolder.empty() ? "." : strFolder) + "/" + strName;
        if (::access(strCandidate.c_str(), X_OK) == 0) {
            return strCandidate;
        }
    }
    return std::nullopt;
}

template <class TCondition>
bool PollUntil(TCondition condition, Clock::duration patience = PATIENCE) {
    const auto deadline = Clock::now() + patience;
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    return true;
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::string& strBytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// A child process that is ended and reaped however the test leaves, a failed assertion
// included; should the test itself be killed, the kernel ends the child (PR_SET_PDEATHSIG).
class CChild {
public:
    CChild() = default;
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;
    ~CChild() { Stop(); }

    // args[0] is a full path. nStdout and nStderr, when given, become the child's; nInherited
    // stays open in the child under its own number. Returns why it did not start, or nothing.
    std::string Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& strDir = {}, int nStdout = -1, int nStderr = -1,
                      int nInherited = -1) {
        std::vector<char*> argv;
        for (const std::string& strArg : args) {
            argv.push_back(const_cast<char*>(strArg.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& strVar : env) {
            envp.push_back(const_cast<char*>(strVar.c_str()));
        }
        envp.push_back(nullptr);

        // The child reports a failed exec here; a successful one closes it unwritten.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            return std::string("pipe: ") + std::strerror(errno);
        }
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(report[0]);
            ::close(report[1]);
            return std::string("fork: ") + std::strerror(errno);
        }
        if (pid == 0) {
            // Only async-signal-safe calls from here on.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            if (nStdout >= 0) {
                ::dup2(nStdout, STDOUT_FILENO);
            }
            if (nStderr >= 0) {
                ::dup2(nStderr, STDERR_FILENO);
            }
            if (nInherited >= 0) {
                ::fcntl(nInherited, F_SETFD, 0);
            }
            if (strDir.empty() || ::chdir(strDir.c_str()) == 0) {
                ::execve(argv[0], argv.data(), envp.data());
            }
            const int nError = errno;
            [[maybe_unused]] const ssize_t nWritten = ::write(report[1], &nError, sizeof(nError));
            ::_exit(127);
        }
        ::close(report[1]);
        m_pid = pid;
        int nError = 0;
        const ssize_t nRead =
            RetryOnSignal([&] { return ::read(report[0], &nError, sizeof(nError)); });
        ::close(report[0]);
        if (nRead > 0) {
            Stop();
            return args[0] + ": " + std::strerror(nError);
        }
        return {};
    }

    bool Running() {
        Reap(WNOHANG);
        return m_pid > 0 && !m_status;
    }

    // The raw wait status once the child has ended, or nothing if it is still running.
    std::optional<int> WaitForExit(Clock::duration patience = PATIENCE) {
        PollUntil([this] { return !Running(); }, patience);
        return m_status;
    }

    // Politely first, so that Xvfb removes its lock file and socket.
    void Stop() {
        if (!Running()) {
            return;
        }
        ::kill(m_pid, SIGTERM);
        if (!WaitForExit(5s)) {
            ::kill(m_pid, SIGKILL);
            Reap(0);
        }
    }

private:
    void Reap(int nOptions) {
        if (m_pid <= 0 || m_status) {
            return;
        }
        int nStatus = 0;
        const pid_t done = RetryOnSignal([&] { return ::waitpid(m_pid, &nStatus, nOptions); });
        if (done == m_pid) {
            m_status = nStatus;
        }
    }

    pid_t m_pid = -1;
    std::optional<int> m_status;
};

struct ScreenRect {
    int x, y, cx, cy;
};

// Reads from fd until end of file, or until a line is complete when bLineOnly. False when the
// time runs out first.
bool ReadFrom(int fd, std::string& strOut, bool bLineOnly, Clock::duration patience = PATIENCE) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        if (bLineOnly && strOut.find('\n') != std::string::npos) {
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{fd, POLLIN, 0};
        const int nReady = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (nReady < 0 && errno == EINTR) {
            continue;
        }
        if (nReady <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t nRead = RetryOnSignal([&] { return ::read(fd, buffer, sizeof(buffer)); });
        if (nRead <= 0) {
            return !bLineOnly;
        }
        strOut.append(buffer, static_cast<std::size_t>(nRead));
    }
}

// What a program (args[0], a full path) writes to its stdout before it exits, or nothing when
// it fails or hangs.
std::optional<std::string> OutputOf(const std::vector<std::string>& args,
                                    const std::vector<std::string>& env) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    CChild child;
    const std::string strStarted = child.Start(args, env, {}, fds[1]);
    ::close(fds[1]);
    std::string strOut;
    const bool bRead = strStarted.empty() && ReadFrom(fds[0], strOut, false);
    ::close(fds[0]);
    if (!bRead) {
        return std::nullopt;
    }
    const std::optional<int> status = child.WaitForExit();
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        return std::nullopt;
    }
    return strOut;
}

class CVantorOnXTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> xvfb = FindOnPath("Xvfb");
        const std::optional<std::string> xdotool = FindOnPath("xdotool");
        if (!xvfb || !xdotool) {
            GTEST_SKIP() << "needs Xvfb and xdotool (scripts/setup installs them)";
        }
        m_strXdotool = *xdotool;

        const std::string strFolder = MakeTempFolder("vantor-e2e");
        ASSERT_FALSE(strFolder.empty());
        m_folder = strFolder;
        // Qt wants its runtime folder private; the program's files go to a folder of their own.
        ASSERT_EQ(::mkdir((m_folder / "runtime").c_str(), 0700), 0) << std::strerror(errno);
        ASSERT_EQ(::mkdir((m_folder / "files").c_str(), 0755), 0) << std::strerror(errno);

        StartXvfb(*xvfb);
        if (HasFatalFailure()) {
            return;
        }
        if (m_bWindowManager) {
            StartWindowManager();
            if (HasFatalFailure() || IsSkipped()) {
                return;
            }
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
        m_windowManager.Stop();
        m_xvfb.Stop();
        const std::string strXvfbLog = m_folder.empty() ? "" : ReadBytes(m_folder / "xvfb.log");
        if (HasFailure() && !strXvfbLog.empty()) {
            std::cerr << "Xvfb said:\n" << strXvfbLog;
        }
        std::error_code error;
        if (!m_folder.empty()) {
            std::filesystem::remove_all(m_folder, error);
        }
    }

    // Xvfb picks a free display number itself (-displayfd) and writes it once it takes
    // connections: no guessing, and no race with another test starting its own beside us.
    void StartXvfb(const std::string& strXvfb) {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno);
        const int nLog =
            ::open((m_folder / "xvfb.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        std::vector<std::string> env;
        for (char** pVar = environ; *pVar != nullptr; ++pVar) {
            env.emplace_back(*pVar);
        }
        const std::string strStarted =
            m_xvfb.Start({strXvfb, "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                          "-screen", "0", "1024x768x24"},
                         env, {}, -1, nLog, fds[1]);
        ::close(fds[1]);
        if (nLog >= 0) {
            ::close(nLog);
        }
        std::string strDisplay;
        const bool bRead = strStarted.empty() && ReadFrom(fds[0], strDisplay, true);
        ::close(fds[0]);
        ASSERT_EQ(strStarted, "");
        ASSERT_TRUE(bRead) << "Xvfb gave no display number: " << ReadBytes(m_folder / "xvfb.log");
        strDisplay.resize(strDisplay.find('\n'));

        // The caller's display, platform and runtime folder are not ours to use.
        for (const std::string& strVar : env) {
            const std::string strName = strVar.substr(0, strVar.find('='));
            if (strName != "DISPLAY" && strName != "WAYLAND_DISPLAY" &&
                strName != "QT_QPA_PLATFORM" && strName != "XDG_RUNTIME_DIR") {
                m_env.push_back(strVar);
            }
        }
        m_env.push_back("DISPLAY=:" + strDisplay);
        m_env.push_back("QT_QPA_PLATFORM=xcb");
        m_env.push_back("XDG_RUNTIME_DIR=" + (m_folder / "runtime").string());
    }

    // openbox, once it has announced itself on the root window.
    void StartWindowManager() {
        const std::optional<std::string> openbox = FindOnPath("openbox");
        if (!openbox || !FindOnPath("xprop") || !FindOnPath("xwininfo")) {
            GTEST_SKIP() << "needs openbox, xprop and xwininfo (scripts/setup installs them)";
        }
        const int nNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(m_windowManager.Start({*openbox}, m_env, {}, nNull, nNull), "");
        ::close(nNull);
        ASSERT_TRUE(PollUntil([&] {
            return Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"})
                       .value_or("")
                       .find("window id") != std::string::npos;
        })) << "openbox did not start";
    }

    // Where a window and its frame lie on the screen: x, y, width, height, as xwininfo
    // gives them for the window itself and for the root's child that holds it.
    struct Placement {
        ScreenRect client, frame;
    };
    std::optional<Placement> PlacementOf(const std::string& strWindow) {
        auto geometry = [&](const std::string& strId) -> std::optional<ScreenRect> {
            const std::optional<std::string> info = Tool("xwininfo", {"-id", strId});
            if (!info) {
                return std::nullopt;
            }
            auto field = [&](const std::string& strName) {
                const std::size_t nAt = info->find(strName + ":");
                return nAt == std::string::npos
                           ? -1
                           : std::atoi(info->c_str() + nAt + strName.size() + 1);
            };
            return ScreenRect{field("Absolute upper-left X"), field("Absolute upper-left Y"),
                              field("Width"), field("Height")};
        };
        std::string strTop = strWindow;
        for (;;) {
            const std::optional<std::string> tree = Tool("xwininfo", {"-id", strTop, "-tree"});
            if (!tree) {
                return std::nullopt;
            }
            const std::size_t nAt = tree->find("Parent window id: ");
            if (nAt == std::string::npos) {
                return std::nullopt;
            }
            const std::string strLine = tree->substr(nAt + 18, tree->find('\n', nAt) - nAt - 18);
            if (strLine.find("(the root window)") != std::string::npos) {
                break;
            }
            strTop = strLine.substr(0, strLine.find(' '));
        }
        const std::optional<ScreenRect> client = geometry(strWindow);
        const std::optional<ScreenRect> frame = geometry(strTop);
        if (!client || !frame) {
            return std::nullopt;
        }
        return Placement{*client, *frame};
    }

    // Runs xdotool on our display; its stdout, or nothing when it failed or hung.
    std::optional<std::string> Xdotool(const std::vector<std::string>& args) {
        return Run(m_strXdotool, args);
    }

    // Runs a tool from the path on our display likewise; nothing when it is missing.
    std::optional<std::string> Tool(const std::string& strName,
                                    const std::vector<std::string>& args) {
        const std::optional<std::string> path = FindOnPath(strName);
        if (!path) {
            return std::nullopt;
        }
        return Run(*path, args);
    }

    // Runs a program (a full path) with these arguments on our display; its stdout, or nothing
    // when it failed or hung.
    std::optional<std::string> Run(const std::string& strProgram,
                                   const std::vector<std::string>& args) {
        std::vector<std::string> command{strProgram};
        command.insert(command.end(), args.begin(), args.end());
        return OutputOf(command, m_env);
    }

    // The mapped windows with exactly this caption. xdotool matches names without regard to
    // case, and Qt keeps hidden helper windows named after the program.
    std::vector<std::string> VisibleWindows(const std::string& strCaption) {
        // No match is a failure to xdotool: an empty list here.
        const std::optional<std::string> ids =
            Xdotool({"search", "--onlyvisible", "--name", "^" + strCaption + "$"});
        std::vector<std::string> windows;
        std::istringstream lines(ids.value_or(""));
        std::string strId;
        while (std::getline(lines, strId)) {
            if (Xdotool({"getwindowname", strId}) == strCaption + "\n") {
                windows.push_back(strId);
            }
        }
        return windows;
    }

    bool IsVisible(const std::string& strWindow, const std::string& strCaption) {
        const std::vector<std::string> windows = VisibleWindows(strCaption);
        return std::find(windows.begin(), windows.end(), strWindow) != windows.end();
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

    // With no window manager nobody hands the focus back when a box closes (it falls to the
    // root window), so every key goes to a window we focus first.
    bool Press(const std::string& strWindow, std::initializer_list<std::string> keys) {
        std::vector<std::string> args{"windowfocus", "--sync", strWindow, "key"};
        args.insert(args.end(), keys);
        return Xdotool(args).has_value();
    }

    bool Type(const std::string& strWindow, const std::string& strText) {
        return Xdotool({"windowfocus", "--sync", strWindow, "type", strText}).has_value();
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
    std::string m_strXdotool;
    std::vector<std::string> m_env;
    bool m_bWindowManager = false;    // openbox frames the window
    bool m_bDisplayAsOption = false;  // the display comes as Qt's -display option
    CChild m_xvfb;
    CChild m_windowManager;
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
