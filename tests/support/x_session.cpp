#include "tests/support/x_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

std::optional<std::string> CXSession::Missing() {
    if (!FindOnPath("Xvfb") || !FindOnPath("xdotool")) {
        return "needs Xvfb and xdotool (scripts/setup installs them)";
    }
    return std::nullopt;
}

// Xvfb picks a free display number itself (-displayfd) and writes it once it takes
// connections: no guessing, and no race with another test starting its own beside us. It
// does not reset when its last client leaves (-noreset): a tool that looked at the screen
// before the program connected would otherwise leave the program knocking at a server in
// the middle of its reset, which refuses it ("could not connect to display").
void CXSession::Start(const std::filesystem::path& folder) {
    const std::optional<std::string> xvfb = FindOnPath("Xvfb");
    const std::optional<std::string> xdotool = FindOnPath("xdotool");
    ASSERT_TRUE(xvfb && xdotool) << *Missing();
    m_strXdotool = *xdotool;
    m_log = folder / "xvfb.log";
    // Qt wants its runtime folder private.
    const std::filesystem::path runtime = folder / "runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0) << std::strerror(errno);

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno);
    const int nLog = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    std::vector<std::string> env;
    for (char** pVar = environ; *pVar != nullptr; ++pVar) {
        env.emplace_back(*pVar);
    }
    const std::string strStarted =
        m_server.Start({*xvfb, "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset",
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
    ASSERT_TRUE(bRead) << "Xvfb gave no display number: " << Log();
    strDisplay.resize(strDisplay.find('\n'));

    // The caller's display, platform and runtime folder are not ours to use.
    for (const std::string& strVar : env) {
        const std::string strName = strVar.substr(0, strVar.find('='));
        if (strName != "DISPLAY" && strName != "WAYLAND_DISPLAY" && strName != "QT_QPA_PLATFORM" &&
            strName != "XDG_RUNTIME_DIR") {
            m_env.push_back(strVar);
        }
    }
    m_env.push_back("DISPLAY=:" + strDisplay);
    m_env.push_back("QT_QPA_PLATFORM=xcb");
    m_env.push_back("XDG_RUNTIME_DIR=" + runtime.string());

    // A client of ours connects before anything else is started.
    ASSERT_TRUE(PollUntil([&] { return Xdotool({"getdisplaygeometry"}).has_value(); }))
        << "no client reaches display :" << strDisplay << ": " << Log();
}

void CXSession::StartWindowManager() {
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

void CXSession::StartAccessibilityBus() {
    const std::optional<std::string> daemon = FindOnPath("dbus-daemon");
    if (!daemon || !std::filesystem::exists("/usr/share/dbus-1/services/org.a11y.Bus.service")) {
        GTEST_SKIP() << "needs dbus-daemon and at-spi2-core (scripts/setup installs them)";
    }
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno);
    const int nNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const std::string strStarted = m_sessionBus.Start(
        {*daemon, "--session", "--nofork", "--print-address=" + std::to_string(fds[1])}, m_env, {},
        nNull, nNull, fds[1]);
    ::close(fds[1]);
    ::close(nNull);
    std::string strAddress;
    const bool bRead = strStarted.empty() && ReadFrom(fds[0], strAddress, true);
    ::close(fds[0]);
    ASSERT_EQ(strStarted, "");
    ASSERT_TRUE(bRead) << "dbus-daemon gave no address";
    strAddress.resize(strAddress.find('\n'));
    m_env.push_back("DBUS_SESSION_BUS_ADDRESS=" + strAddress);
    m_env.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
}

void CXSession::Stop() {
    m_sessionBus.Stop();
    m_windowManager.Stop();
    m_server.Stop();
}

std::string CXSession::Log() const {
    std::ifstream in(m_log, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::string> CXSession::Run(const std::string& strProgram,
                                          const std::vector<std::string>& args) const {
    std::vector<std::string> command{strProgram};
    command.insert(command.end(), args.begin(), args.end());
    return OutputOf(command, m_env);
}

std::optional<std::string> CXSession::Xdotool(const std::vector<std::string>& args) const {
    return Run(m_strXdotool, args);
}

std::optional<std::string> CXSession::Tool(const std::string& strName,
                                           const std::vector<std::string>& args) const {
    const std::optional<std::string> path = FindOnPath(strName);
    if (!path) {
        return std::nullopt;
    }
    return Run(*path, args);
}

// xdotool matches names without regard to case, and Qt keeps hidden helper windows named
// after the program: each candidate's name is read back.
std::vector<std::string> CXSession::VisibleWindows(const std::string& strCaption) const {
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

bool CXSession::IsVisible(const std::string& strWindow, const std::string& strCaption) const {
    const std::vector<std::string> windows = VisibleWindows(strCaption);
    return std::find(windows.begin(), windows.end(), strWindow) != windows.end();
}

bool CXSession::Press(const std::string& strWindow, std::initializer_list<std::string> keys) const {
    std::vector<std::string> args{"windowfocus", "--sync", strWindow, "key"};
    args.insert(args.end(), keys);
    return Xdotool(args).has_value();
}

bool CXSession::Type(const std::string& strWindow, const std::string& strText) const {
    return Xdotool({"windowfocus", "--sync", strWindow, "type", strText}).has_value();
}

std::optional<CXSession::Placement> CXSession::PlacementOf(const std::string& strWindow) const {
    auto geometry = [&](const std::string& strId) -> std::optional<ScreenRect> {
        const std::optional<std::string> info = Tool("xwininfo", {"-id", strId});
        if (!info) {
            return std::nullopt;
        }
        auto field = [&](const std::string& strName) {
            const std::size_t nAt = info->find(strName + ":");
            return nAt == std::string::npos ? -1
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
