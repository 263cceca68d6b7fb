#include "framework/qt/command_line.h"

#include <array>
#include <cstring>
#include <string_view>

#include "res/version_block.h"

namespace {

struct QtOption {
    std::string_view name;  // without its dash
    bool bTakesValue;
    bool bTakesJoinedValue;  // also as -name=value
};

// What Qt 6 reads itself, with one dash or two: the application's, the window system's and
// the X11 platform's options.
constexpr std::array<QtOption, 24> QT_OPTIONS = {{
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowicon", true, false},
    {"qwindowtitle", true, false},
    {"reverse", false, false},
    {"session", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"widgetcount", false, false},
    {"qmljsdebugger", true, true},
    {"testability", false, false},
    {"qdevel", false, false},
    {"qdebug", false, false},
    {"display", true, false},
    {"geometry", true, false},
    {"title", true, false},
    {"icon", true, false},
    {"name", true, false},
    {"visual", true, false},
    {"nograb", false, false},
    {"dograb", false, false},
}};

const QtOption* FindQtOption(std::string_view name) {
    for (const QtOption& option : QT_OPTIONS) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

StartRequest Refusal(const std::string& strError) {
    StartRequest request;
    request.action = StartAction::RefuseUsage;
    request.strError = strError;
    return request;
}

}  // namespace

StartRequest ParseCommandLine(int argc, const char* const* argv) {
    StartRequest request;
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (bOptionsEnded || arg.size() < 2 || arg[0] != '-') {
            return Refusal("unexpected argument '" + std::string(arg) + "'");
        }
        if (arg == "--") {
            bOptionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            request.action = StartAction::ShowHelp;
            return request;
        }
        if (arg == "-V" || arg == "--version") {
            request.action = StartAction::ShowVersion;
            return request;
        }
        std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
        const std::size_t nEquals = name.find('=');
        const QtOption* pOption = FindQtOption(name.substr(0, nEquals));
        if (pOption == nullptr ||
            (nEquals != std::string_view::npos && !pOption->bTakesJoinedValue)) {
            return Refusal("unrecognized option '" + std::string(arg) + "'");
        }
        if (nEquals != std::string_view::npos || !pOption->bTakesValue) {
            continue;
        }
        if (i + 1 >= argc) {
            return Refusal("option '" + std::string(arg) + "' requires an argument");
        }
        ++i;
        if (pOption->name == "platform") {
            request.bPlatformNamed = true;
            request.strPlatform = argv[i];
        } else if (pOption->name == "display") {
            request.bDisplayNamed = true;
        }
    }
    return request;
}

bool CanTryWindowSystem(const StartRequest& request, const char* szPlatformVariable,
                        const char* szDisplay, const char* szWaylandDisplay) {
    auto isSet = [](const char* szValue) { return szValue != nullptr && *szValue != '\0'; };
    return request.bPlatformNamed || request.bDisplayNamed || isSet(szPlatformVariable) ||
           isSet(szDisplay) || isSet(szWaylandDisplay);
}

bool IsDisplayPlatform(const std::string& strPlatform) {
    // Qt takes a list separated by ';' and options after ':'; "wayland-egl" is Wayland too.
    const std::string_view first =
        std::string_view(strPlatform).substr(0, strPlatform.find_first_of(";:"));
    return first.empty() || first == "xcb" || first.rfind("wayland", 0) == 0;
}

std::string UsageText() {
    return std::string("Usage: ") + PROGRAM_NAME +
           " [OPTION]...\n"
           "Open the window that creates a file of an exact size: zeros, pseudo-random\n"
           "bytes, or only its length.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "Qt's standard options work too, among them -style STYLE, -platform NAME and\n"
           "-display DISPLAY; vantor(1) lists them.\n";
}

std::string VersionText() {
    const auto& version = g_versionBlock.productVersion;
    return std::string(PROGRAM_NAME) + " " + std::to_string(version[0]) + "." +
           std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
           std::to_string(version[3]) + "\n";
}
