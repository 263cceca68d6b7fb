// An X server of the test's own (Xvfb), with openbox on it when asked, and the command-line
// tools that look at its windows and type into them (xdotool, xprop, xwininfo).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

struct ScreenRect {
    int x, y, cx, cy;
};

class CXSession {
public:
    // Why the session cannot run here, or nothing.
    static std::optional<std::string> Missing();

    // Starts the server; folder keeps its log and the programs' runtime folder (runtime/,
    // made here). Fails the test when the server cannot be reached.
    void Start(const std::filesystem::path& folder);
    // openbox, once it has announced itself on the root window; skips the test without it.
    void StartWindowManager();
    // A session bus of the session's own, on which the accessibility bus starts when a
    // program asks for it, and Qt told to speak to it; skips the test without dbus-daemon.
    // Programs started afterwards with Env() are heard by screen readers.
    void StartAccessibilityBus();
    void Stop();  // the session bus and the window manager, then the server

    std::string Log() const;
    // The caller's environment, on this display alone.
    const std::vector<std::string>& Env() const { return m_env; }

    // Runs a program (a full path) with these arguments on our display; its stdout, or
    // nothing when it failed or hung.
    std::optional<std::string> Run(const std::string& strProgram,
                                   const std::vector<std::string>& args) const;
    std::optional<std::string> Xdotool(const std::vector<std::string>& args) const;
    // Runs a tool from the path likewise; nothing when it is missing.
    std::optional<std::string> Tool(const std::string& strName,
                                    const std::vector<std::string>& args) const;

    // The mapped windows with exactly this caption.
    std::vector<std::string> VisibleWindows(const std::string& strCaption) const;
    bool IsVisible(const std::string& strWindow, const std::string& strCaption) const;

    // With no window manager nobody hands the focus back when a box closes (it falls to the
    // root window), so every key goes to a window focused first.
    bool Press(const std::string& strWindow, std::initializer_list<std::string> keys) const;
    bool Type(const std::string& strWindow, const std::string& strText) const;

    // Where a window and its frame lie on the screen, as xwininfo gives them for the window
    // itself and for the root's child that holds it.
    struct Placement {
        ScreenRect client, frame;
    };
    std::optional<Placement> PlacementOf(const std::string& strWindow) const;

private:
    std::filesystem::path m_log;
    std::string m_strXdotool;
    std::vector<std::string> m_env;
    CChild m_server;
    CChild m_windowManager;
    CChild m_sessionBus;
};
