// The window program's command line: its own two options, Qt's with their values, and what it
// refuses; and when a window system is worth trying.
#include "framework/qt/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

StartRequest Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "vantor");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

struct ParseCase {
    std::vector<const char*> args;
    StartAction action;
    const char* szError;
};

}  // namespace

TEST(CommandLineTest, TakesItsOwnOptionsAndQtsWithTheirValues) {
    const ParseCase cases[] = {
        {{}, StartAction::OpenWindow, ""},
        {{"--help"}, StartAction::ShowHelp, ""},
        {{"-h", "stray"}, StartAction::ShowHelp, ""},
        {{"--version"}, StartAction::ShowVersion, ""},
        {{"-V"}, StartAction::ShowVersion, ""},
        {{"--"}, StartAction::OpenWindow, ""},
        // Each value is Qt's, whatever it looks like.
        {{"-style", "fusion", "-platform", "xcb", "-display", ":1"}, StartAction::OpenWindow, ""},
        {{"--style", "--help"}, StartAction::OpenWindow, ""},
        {{"-style=fusion", "--stylesheet=a.qss", "-qmljsdebugger=port:1"},
         StartAction::OpenWindow,
         ""},
        {{"-platformpluginpath",
          "p",
          "-platformtheme",
          "t",
          "-plugin",
          "x",
          "-qwindowgeometry",
          "1x1",
          "-qwindowicon",
          "i",
          "-qwindowtitle",
          "t",
          "-session",
          "s",
          "-stylesheet",
          "f",
          "-qmljsdebugger",
          "port:1",
          "-geometry",
          "1x1",
          "-title",
          "t",
          "-icon",
          "i",
          "-name",
          "n",
          "-visual",
          "33"},
         StartAction::OpenWindow,
         ""},
        {{"-reverse", "-widgetcount", "-testability", "-qdevel", "-qdebug", "-nograb", "-dograb"},
         StartAction::OpenWindow,
         ""},
        {{"-style", "fusion", "--version"}, StartAction::ShowVersion, ""},
        {{"--frob"}, StartAction::RefuseUsage, "unrecognized option '--frob'"},
        {{"-x"}, StartAction::RefuseUsage, "unrecognized option '-x'"},
        {{"-reverse=1"}, StartAction::RefuseUsage, "unrecognized option '-reverse=1'"},
        {{"-platform=xcb"}, StartAction::RefuseUsage, "unrecognized option '-platform=xcb'"},
        {{"-sync"}, StartAction::RefuseUsage, "unrecognized option '-sync'"},
        {{"file"}, StartAction::RefuseUsage, "unexpected argument 'file'"},
        {{"-"}, StartAction::RefuseUsage, "unexpected argument '-'"},
        {{"--", "--help"}, StartAction::RefuseUsage, "unexpected argument '--help'"},
        {{"-reverse", "-display"},
         StartAction::RefuseUsage,
         "option '-display' requires an argument"},
        {{"--frob", "--help"}, StartAction::RefuseUsage, "unrecognized option '--frob'"},
    };
    for (const ParseCase& testCase : cases) {
        std::string strArgs;
        for (const char* szArg : testCase.args) {
            strArgs += std::string(szArg) + " ";
        }
        SCOPED_TRACE(strArgs);
        const StartRequest request = Parse(testCase.args);
        EXPECT_EQ(request.action, testCase.action);
        EXPECT_EQ(request.strError, testCase.szError);
    }
}

TEST(CommandLineTest, NotesTheWindowSystemAndDisplayNamed) {
    const StartRequest request = Parse({"-platform", "offscreen", "-platform", "xcb"});
    EXPECT_TRUE(request.bPlatformNamed);
    EXPECT_EQ(request.strPlatform, "xcb");
    EXPECT_FALSE(request.bDisplayNamed);
    EXPECT_TRUE(Parse({"--display", ":3"}).bDisplayNamed);
    EXPECT_FALSE(Parse({"-title", "-display"}).bDisplayNamed);
}

TEST(CommandLineTest, TriesAWindowSystemOnlyWhereOneIsNamedOrADisplayGiven) {
    const StartRequest plain = Parse({});
    EXPECT_FALSE(CanTryWindowSystem(plain, nullptr, nullptr, nullptr));
    EXPECT_FALSE(CanTryWindowSystem(plain, "", "", ""));
    EXPECT_TRUE(CanTryWindowSystem(plain, nullptr, ":0", nullptr));
    EXPECT_TRUE(CanTryWindowSystem(plain, nullptr, nullptr, "wayland-0"));
    EXPECT_TRUE(CanTryWindowSystem(plain, "offscreen", nullptr, nullptr));
    EXPECT_TRUE(CanTryWindowSystem(Parse({"-platform", "offscreen"}), nullptr, nullptr, nullptr));
    EXPECT_TRUE(CanTryWindowSystem(Parse({"-display", ":1"}), nullptr, nullptr, nullptr));
}

TEST(CommandLineTest, TellsTheDisplayPlatformsFromTheOthers) {
    for (const char* szPlatform :
         {"", "xcb", "xcb:nodebug", "wayland", "wayland-egl", "wayland;xcb"}) {
        EXPECT_TRUE(IsDisplayPlatform(szPlatform)) << szPlatform;
    }
    for (const char* szPlatform : {"offscreen", "vnc:size=800x600", "eglfs", "foo;xcb"}) {
        EXPECT_FALSE(IsDisplayPlatform(szPlatform)) << szPlatform;
    }
}

TEST(CommandLineTest, TheVersionIsTheProjectsAndTheUsageNamesBothOptions) {
    EXPECT_EQ(VersionText(), std::string("vantor ") + VANTOR_VERSION + "\n");
    const std::string strUsage = UsageText();
    EXPECT_EQ(strUsage.rfind("Usage: vantor [OPTION]...\n", 0), 0u);
    EXPECT_NE(strUsage.find("--help"), std::string::npos);
    EXPECT_NE(strUsage.find("--version"), std::string::npos);
}
