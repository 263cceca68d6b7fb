// Saves a PNG of an X11 window: window-shot WINDOW_ID FILE.png [X Y WIDTH HEIGHT], the part of
// the window given, or all of it. For screenshots of the real program under Xvfb, where no
// desktop tool is at hand; the root window's id with a part of it takes in several windows.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr, "usage: window-shot WINDOW_ID FILE.png [X Y WIDTH HEIGHT]\n");
        return 2;
    }
    int nQtArgc = 1;
    QGuiApplication application(nQtArgc, argv);
    bool bNumber = false;
    const WId windowId = QString::fromLocal8Bit(argv[1]).toULongLong(&bNumber, 0);
    int part[4] = {0, 0, -1, -1};
    for (int i = 0; argc == 7 && i < 4 && bNumber; ++i) {
        part[i] = QString::fromLocal8Bit(argv[3 + i]).toInt(&bNumber);
    }
    QScreen* pScreen = QGuiApplication::primaryScreen();
    if (!bNumber || pScreen == nullptr) {
        std::fprintf(stderr, "window-shot: no window or part %s or no screen\n", argv[1]);
        return 1;
    }
    const QPixmap shot = pScreen->grabWindow(windowId, part[0], part[1], part[2], part[3]);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "window-shot: could not grab window %s into %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
