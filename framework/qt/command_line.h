// The window program's command line: its own --help and --version, and the options Qt reads,
// which stay in place for Qt.
#pragma once

#include <string>

enum class StartAction { OpenWindow, ShowHelp, ShowVersion, RefuseUsage };

struct StartRequest {
    StartAction action = StartAction::OpenWindow;
    std::string strError;         // why the command line is refused
    bool bPlatformNamed = false;  // -platform
    bool bDisplayNamed = false;   // -display
    std::string strPlatform;      // the last -platform's name
};

StartRequest ParseCommandLine(int argc, const char* const* argv);

// Whether a window system can be tried at all: one is named, or a display is given.
// Environment variables that are empty count as unset.
bool CanTryWindowSystem(const StartRequest& request, const char* szPlatformVariable,
                        const char* szDisplay, const char* szWaylandDisplay);

// Whether a failure to open the named window system (or, with none named, the desktop's own)
// means that no display could be reached.
bool IsDisplayPlatform(const std::string& strPlatform);

inline constexpr char PROGRAM_NAME[] = "vantor";
inline constexpr char NO_DISPLAY_TEXT[] =
    "cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY is usable)";

std::string UsageText();
std::string VersionText();
