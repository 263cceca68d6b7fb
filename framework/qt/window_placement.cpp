#include "framework/qt/window_placement.h"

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
// The native window exists from the window's first show: asking for it earlier (winId())
// would make the owner's controls native windows too, each with a round trip of its own. So
// the placer watches the window until it is shown, and its native window from then on.
class CFramePlacer final : public QObject {
public:
    CFramePlacer(QWidget& window, const QWidget* pOwner)
        : QObject(&window), m_pWindow(&window), m_pOwner(pOwner) {}

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        // The native window is sent a Show of its own; only the widget's counts.
        if (pEvent->type() == QEvent::Show && pWatched == m_pWindow) {
            OnShow();
        } else if (pEvent->type() == QEvent::Expose && m_pWindow != nullptr) {
            OnExpose(*pWatched);
        }
        return QObject::eventFilter(pWatched, pEvent);
    }

private:
    void OnShow() {
        m_pWindow->removeEventFilter(this);
        if (QWindow* pHandle = m_pWindow->windowHandle(); pHandle != nullptr) {
            pHandle->installEventFilter(this);
        } else {
            deleteLater();
        }
    }

    void OnExpose(QObject& watched) {
        const QWindow* pHandle = m_pWindow->windowHandle();
        if (pHandle == nullptr || !pHandle->isExposed()) {
            return;
        }
        watched.removeEventFilter(this);
        // Nobody can have moved the window before it was first seen.
        if (!pHandle->frameMargins().isNull()) {
            Place(*m_pWindow, m_pOwner);
        }
        deleteLater();
    }

    QPointer<QWidget> m_pWindow;
    QPointer<const QWidget> m_pOwner;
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
    window.installEventFilter(new CFramePlacer(window, pOwner));
}
