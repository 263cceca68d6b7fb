// The program's entry point: the command line, the window system, then the application
// object's InitInstance. Beyond --help and --version the program reads no arguments of its
// own; Qt's standard options (-style, -platform, -display, ...) stay for Qt.
#include <fcntl.h>
#include <sys/mman.h>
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

// The window system's own libraries may write to stderr past Qt's handler (libwayland does
// when it cannot connect): while Qt opens the window system, descriptor 2 leads to a file in
// memory, given on afterwards, or dropped where the program ends with its one line.
class CHeldStandardError {
public:
    void Begin() {
        std::fflush(stderr);
        m_nSaved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        m_nHeld = ::memfd_create("vantor-held-stderr", MFD_CLOEXEC);
        if (m_nSaved < 0 || m_nHeld < 0 || ::dup2(m_nHeld, STDERR_FILENO) < 0) {
            Restore();
        }
    }
    // Puts stderr back; with bPassOn, what was written meanwhile first.
    void End(bool bPassOn) {
        if (m_nSaved < 0) {
            return;
        }
        std::fflush(stderr);
        ::dup2(m_nSaved, STDERR_FILENO);
        if (bPassOn && m_nHeld >= 0) {
            char buffer[4096];
            ssize_t nRead = 0;
            off_t offset = 0;
            while ((nRead = ::pread(m_nHeld, buffer, sizeof buffer, offset)) > 0) {
                offset += nRead;
                for (ssize_t nDone = 0; nDone < nRead;) {
                    const ssize_t nWritten = ::write(STDERR_FILENO, buffer + nDone,
                                                     static_cast<std::size_t>(nRead - nDone));
                    if (nWritten <= 0) {
                        break;
                    }
                    nDone += nWritten;
                }
            }
        }
        Restore();
    }

private:
    void Restore() {
        if (m_nSaved >= 0) {
            ::dup2(m_nSaved, STDERR_FILENO);
            ::close(m_nSaved);
        }
        if (m_nHeld >= 0) {
            ::close(m_nHeld);
        }
        m_nSaved = -1;
        m_nHeld = -1;
    }

    int m_nSaved = -1;
    int m_nHeld = -1;
};

CHeldStandardError g_heldStandardError;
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
        // No display is one line alone: what the libraries wrote meanwhile only restates it.
        g_heldStandardError.End(!g_bDisplayPlatform);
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
    g_heldStandardError.End(true);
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
    g_heldStandardError.Begin();
    // Qt keeps the references for the application's life and takes out what it used.
    QApplication application(argc, argv);
    g_heldStandardError.End(true);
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
