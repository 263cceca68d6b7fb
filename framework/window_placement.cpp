#include "framework/window_placement.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

QRect CentredFrame(QSize frameSize, const QRect& over, const QRect& area) {
    QRect frame(QPoint(0, 0), frameSize);
    frame.moveCenter(over.center());
    // The right and bottom edges first, so that a frame larger than the area keeps its
    // top-left corner, with the caption, on screen.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
    return frame;
}

namespace {

QScreen* ScreenUnderPointer() {
    QScreen* pScreen = QGuiApplication::screenAt(QCursor::pos());
    return pScreen != nullptr ? pScreen : QGuiApplication::primaryScreen();
}

struct Placement {
    QRect over;
    QRect area;
};

Placement PlacementFor(const QWidget& window, const QWidget* pOwner) {
    if (pOwner != nullptr && pOwner->isVisible()) {
        const QScreen* pScreen = pOwner->screen();
        return {pOwner->frameGeometry(),
                pScreen != nullptr ? pScreen->availableGeometry() : pOwner->frameGeometry()};
    }
    const QScreen* pScreen = window.screen();
    const QRect area = pScreen != nullptr ? pScreen->availableGeometry() : QRect();
    return {area, area};
}

// The frame size as far as it is known: before the window manager frames the window, the
// client area alone.
QSize FrameSize(const QWidget& window) {
    const QWindow* pHandle = window.windowHandle();
    const QMargins margins = pHandle != nullptr ? pHandle->frameMargins() : QMargins();
    return window.size().grownBy(margins);
}

void Place(QWidget& window, const QWidget* pOwner) {
    const Placement placement = PlacementFor(window, pOwner);
    if (placement.area.isEmpty()) {
        return;
    }
    // move() places the frame's top-left corner, where there is a frame.
    window.move(CentredFrame(FrameSize(window), placement.over, placement.area).topLeft());
}

// Places the window again once the window manager's frame is known, at its first exposure.
class CFramePlacer final : public QObject {
public:
    CFramePlacer(QWidget& window, const QWidget* pOwner)
        : QObject(&window), m_pWindow(&window), m_pOwner(const_cast<QWidget*>(pOwner)) {}

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Expose && m_pWindow != nullptr) {
            const QWindow* pHandle = m_pWindow->windowHandle();
            if (pHandle != nullptr && pHandle->isExposed()) {
                pWatched->removeEventFilter(this);
                // Nobody can have moved the window before it was first seen.
                if (!pHandle->frameMargins().isNull()) {
                    Place(*m_pWindow, m_pOwner);
                }
                deleteLater();
            }
        }
        return QObject::eventFilter(pWatched, pEvent);
    }

private:
    QPointer<QWidget> m_pWindow;
    QPointer<QWidget> m_pOwner;  // only read
};

// Hands the native window to a CFramePlacer when the window is first shown.
class CShowWatcher final : public QObject {
public:
    CShowWatcher(QWidget& window, const QWidget* pOwner)
        : QObject(&window), m_window(window), m_pOwner(pOwner) {}

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pWatched == &m_window && pEvent->type() == QEvent::Show) {
            m_window.removeEventFilter(this);
            if (QWindow* pHandle = m_window.windowHandle(); pHandle != nullptr) {
                pHandle->installEventFilter(new CFramePlacer(m_window, m_pOwner));
            }
            deleteLater();
        }
        return QObject::eventFilter(pWatched, pEvent);
    }

private:
    QWidget& m_window;
    const QWidget* m_pOwner;
};

}  // namespace

void CentreWindow(QWidget& window, const QWidget* pOwner) {
    if (!window.isWindow()) {
        return;
    }
    if (pOwner == nullptr || !pOwner->isVisible()) {
        QScreen* pScreen = ScreenUnderPointer();
        if (pScreen != nullptr) {
            window.setScreen(pScreen);
        }
    }
    Place(window, pOwner);
    // The native window exists once the window is shown. Asking for it earlier (winId()) would
    // make the owner's controls native windows too, each with a round trip of its own.
    window.installEventFilter(new CShowWatcher(window, pOwner));
}
