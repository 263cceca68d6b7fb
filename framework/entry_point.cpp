// The program's entry point: the command line, the window system, then the application
// object's InitInstance. Beyond --help and --version the program reads no arguments of its
// own; Qt's standard options (-style, -platform, -display, ...) stay for Qt.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/qt/command_line.h"
#include "framework/qt/destroyed_window_filter.h"
#include "framework/win_app.h"
#include "res/version_block.h"

namespace {

// Qt's messages while it opens the window system, held back: when it cannot open one, the
// program says so in one line and ends, where Qt would print several and abort.
struct HeldMessage {
    QtMsgType type;
    std::string strFile, strFunction, strCategory;
    int nLine;
    QString text;
};

std::vector<HeldMessage> g_heldMessages;
QtMessageHandler g_previousHandler = nullptr;
bool g_bDisplayPlatform = true;

void PassOn(const HeldMessage& message) {
    const QMessageLogContext context(message.strFile.c_str(), message.nLine,
                                     message.strFunction.c_str(), message.strCategory.c_str());
    if (g_previousHandler != nullptr) {
        g_previousHandler(message.type, context, message.text);
    } else {
        std::fprintf(stderr, "%s\n",
                     qPrintable(qFormatLogMessage(message.type, context, message.text)));
    }
}

void PassOnHeldMessages() {
    for (const HeldMessage& message : g_heldMessages) {
        PassOn(message);
    }
    g_heldMessages.clear();
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    HeldMessage message{type,
                        context.file != nullptr ? context.file : "",
                        context.function != nullptr ? context.function : "",
                        context.category != nullptr ? context.category : "",
                        context.line,
                        text};
    if (type != QtFatalMsg) {
        g_heldMessages.push_back(std::move(message));
        return;
    }
    if (text.contains(QLatin1String("no Qt platform plugin could be initialized"))) {
        if (g_bDisplayPlatform) {
            std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, NO_DISPLAY_TEXT);
        } else {
            // A platform named by the user: Qt's own words say what is wrong with it.
            PassOnHeldMessages();
            std::fprintf(stderr, "%s\n", qPrintable(text));
        }
        std::fflush(stderr);
        ::_exit(1);
    }
    PassOnHeldMessages();
    PassOn(message);  // Qt aborts once it returns
}

// The exit status of printing strText: a script that asked must not take a lost text for one
// that was printed.
int PrintToStandardOutput(const std::string& strText) {
    int nError = EBADF;
    if (!AfxIsStandardOutputLost()) {
        std::fputs(strText.c_str(), stdout);
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
            return 0;
        }
        nError = errno;
    }
    std::fprintf(stderr, "%s: cannot write to stdout: %s\n", PROGRAM_NAME, std::strerror(nError));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const StartRequest request = ParseCommandLine(argc, argv);
    switch (request.action) {
        case StartAction::ShowHelp:
            return PrintToStandardOutput(UsageText());
        case StartAction::ShowVersion:
            return PrintToStandardOutput(VersionText());
        case StartAction::RefuseUsage:
            std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", PROGRAM_NAME,
                         request.strError.c_str(), PROGRAM_NAME);
            return 2;
        case StartAction::OpenWindow:
            break;
    }
    const char* szPlatformVariable = std::getenv("QT_QPA_PLATFORM");
    if (!CanTryWindowSystem(request, szPlatformVariable, std::getenv("DISPLAY"),
                            std::getenv("WAYLAND_DISPLAY"))) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, NO_DISPLAY_TEXT);
        return 1;
    }
    g_bDisplayPlatform = IsDisplayPlatform(
        request.bPlatformNamed
            ? request.strPlatform
            : std::string(szPlatformVariable != nullptr ? szPlatformVariable : ""));

    g_previousHandler = qInstallMessageHandler(HoldMessage);
    // Qt keeps the references for the application's life and takes out what it used.
    QApplication application(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    PassOnHeldMessages();

    CDestroyedWindowFilter destroyedWindows;
    application.installNativeEventFilter(&destroyedWindows);

    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr) {
        return 1;
    }
    pApp->SetTitleFromProgramPath(
        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
    // Wayland compositors and task bars match the windows to the installed desktop entry by it.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(APP_ID));
    if (pApp->InitInstance()) {
        return QApplication::exec();
    }
    return 0;
}
