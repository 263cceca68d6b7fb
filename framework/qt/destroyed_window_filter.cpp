#include "framework/qt/destroyed_window_filter.h"

#include <xcb/xproto.h>

#include <QApplication>
#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <algorithm>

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
        // Closed from the event loop, not from inside Qt's reading of the X connection; a
        // dialog in the middle of a handler defers it as it defers any close request.
        QPointer<QWidget> pTarget(pWidget);
        QMetaObject::invokeMethod(
            pWidget,
            [pTarget] {
                if (pTarget != nullptr) {
                    pTarget->close();
                }
            },
            Qt::QueuedConnection);
        break;
    }
    return false;
}
