#include "framework/dialog_window_events.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWidget>

#include "framework/dialog.h"

CDialogWindowEvents::CDialogWindowEvents(CDialog& dialog, QWidget& window)
    : m_dialog(dialog), m_window(window) {
    m_window.installEventFilter(this);
}

bool IsContextMenuKey(int nKey, Qt::KeyboardModifiers modifiers) {
    modifiers &= ~Qt::KeypadModifier;
    return (nKey == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
           (nKey == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

bool CDialogWindowEvents::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched != &m_window) {
        return false;
    }
    switch (pEvent->type()) {
        case QEvent::Paint:
            return m_dialog.OnPaintEvent();
        case QEvent::ContextMenu: {
            // Whatever reaches the window itself: its background, or a control with no menu.
            auto* pMenuEvent = static_cast<QContextMenuEvent*>(pEvent);
            QPoint place = pMenuEvent->globalPos();
            if (pMenuEvent->reason() == QContextMenuEvent::Keyboard) {
                const QWidget* pFocus = m_window.focusWidget();
                place = pFocus != nullptr ? pFocus->mapToGlobal(QPoint(0, pFocus->height()))
                                          : m_window.mapToGlobal(QPoint(0, 0));
            }
            m_dialog.OnWindowMenuRequest(place);
            return true;
        }
        case QEvent::KeyPress: {
            // Keys the focused control did not take come here.
            const auto* pKey = static_cast<QKeyEvent*>(pEvent);
            if (!IsContextMenuKey(pKey->key(), pKey->modifiers())) {
                return false;
            }
            // Offered to the focused control first; one without a menu of its own passes it
            // on to the window.
            QWidget* pTarget =
                m_window.focusWidget() != nullptr ? m_window.focusWidget() : &m_window;
            const QPoint centre = pTarget->rect().center();
            QContextMenuEvent request(QContextMenuEvent::Keyboard, centre,
                                      pTarget->mapToGlobal(centre));
            QApplication::sendEvent(pTarget, &request);
            return true;
        }
        default:
            return false;
    }
}
