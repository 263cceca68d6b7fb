// The program's entry point: the window system first, then the application object's
// InitInstance. The program reads no command line; Qt gets only the program's name.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>

#include "framework/win_app.h"
#include "res/version_block.h"

int main(int /*argc*/, char** argv) {
    int nQtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(nQtArgc, qtArgv);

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
