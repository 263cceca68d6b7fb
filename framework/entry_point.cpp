// The program's entry point: the window system first, then the application object's
// InitInstance. The program reads no arguments of its own; the command line goes to Qt, so
// that its standard options (-style, -platform, -display, ...) work as in any Qt program.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>

#include "framework/destroyed_window_filter.h"
#include "framework/win_app.h"
#include "res/version_block.h"

int main(int argc, char** argv) {
    // Qt keeps the references for the application's life and takes out what it used.
    QApplication application(argc, argv);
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
