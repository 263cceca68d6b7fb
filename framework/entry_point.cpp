// The program's entry point: the window system first, then the application object's
// InitInstance. The program reads no command line; Qt gets only the program's name.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>

#include "framework/win_app.h"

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
    if (pApp->InitInstance()) {
        return QApplication::exec();
    }
    return 0;
}
