// Saves a PNG of an X11 window: window-shot WINDOW_ID FILE.png. For screenshots of the real
// program under Xvfb, where no desktop tool is at hand.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window-shot WINDOW_ID FILE.png\n");
        return 2;
    }
    int nQtArgc = 1;
    QGuiApplication application(nQtArgc, argv);
    bool bNumber = false;
    const WId windowId = QString::fromLocal8Bit(argv[1]).toULongLong(&bNumber, 0);
    QScreen* pScreen = QGuiApplication::primaryScreen();
    if (!bNumber || pScreen == nullptr) {
        std::fprintf(stderr, "window-shot: no window %s or no screen\n", argv[1]);
        return 1;
    }
    const QPixmap shot = pScreen->grabWindow(windowId);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "window-shot: could not grab window %s into %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
