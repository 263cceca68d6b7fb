#include "framework/qt/destroyed_window_filter.h"

#include <xcb/xproto.h>

#include <QApplication>
#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace {

// Whether owner opened window, or opened the window that did, at any depth.
bool IsOwnedBy(const QWidget& window, const QWidget& owner) {
    for (const QWidget* pAbove = window.parentWidget(); pAbove != nullptr;
         pAbove = pAbove->parentWidget()) {
        if (pAbove == &owner) {
            return true;
        }
    }
    return false;
}

// Closed from the event loop, not from inside Qt's reading of the X connection; a dialog in
// the middle of a handler defers it as it defers any close request.
void CloseLater(QWidget& window) {
    QPointer<QWidget> pTarget(&window);
    QMetaObject::invokeMethod(
        &window,
        [pTarget] {
            if (pTarget != nullptr) {
                pTarget->close();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace

bool CDestroyedWindowFilter::nativeEventFilter(const QByteArray& eventType, void* pMessage,
                                               qintptr*) {
    if (eventType != "xcb_generic_event_t" || pMessage == nullptr) {
        return false;
    }
    const auto* pEvent = static_cast<const xcb_generic_event_t*>(pMessage);
    const uint8_t nType = pEvent->response_type & 0x7F;
    if (nType == 0) {
        const auto* pError = static_cast<const xcb_generic_error_t*>(pMessage);
        return std::find(m_deadWindows.begin(), m_deadWindows.end(), pError->resource_id) !=
               m_deadWindows.end();
    }
    if (nType != XCB_DESTROY_NOTIFY) {
        return false;
    }
    const uint32_t nWindow = static_cast<const xcb_destroy_notify_event_t*>(pMessage)->window;
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        // Qt's own destruction of a window takes its id from the widget first.
        if (pWidget->internalWinId() != nWindow || !pWidget->isVisible()) {
            continue;
        }
        m_deadWindows.push_back(nWindow);
        // The windows it owns go with it: a box or the folder chooser left over a window that
        // is gone would hold the program on a screen that shows nothing else of it. They close
        // first, so that the handler that opened them returns and the dialog's close, which
        // it defers while a handler of its own runs, can end it.
        for (QWidget* pOwned : QApplication::topLevelWidgets()) {
            if (pOwned->isVisible() && IsOwnedBy(*pOwned, *pWidget)) {
                CloseLater(*pOwned);
            }
        }
        CloseLater(*pWidget);
        break;
    }
    return false;
}
