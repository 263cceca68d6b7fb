#include "framework/chooser/held_keys.h"

#include <QApplication>
#include <QKeyEvent>

CHeldKeys::CHeldKeys(QWidget& window) : QObject(&window), m_window(window) {
    m_longest.setSingleShot(true);
    m_longest.setInterval(HELD_INPUT_MS);
    connect(&m_longest, &QTimer::timeout, this, &CHeldKeys::Deliver);
}

CHeldKeys::~CHeldKeys() = default;

void CHeldKeys::Hold() {
    m_longest.start();
    if (!m_bHolding) {
        m_bHolding = true;
        qApp->installEventFilter(this);
    }
}

void CHeldKeys::Deliver() {
    m_longest.stop();
    if (m_bHolding) {
        m_bHolding = false;
        qApp->removeEventFilter(this);
    }
    while (!m_held.empty() && !m_bHolding) {
        const Held held = std::move(m_held.front());
        m_held.pop_front();
        QWidget* pReceiver = held.pReceiver;
        if (dynamic_cast<QKeyEvent*>(held.pEvent.get()) != nullptr) {
            QWidget* pFocus = QApplication::focusWidget();
            pReceiver = pFocus != nullptr && pFocus->window() == &m_window ? pFocus : &m_window;
        }
        if (pReceiver != nullptr) {
            QApplication::sendEvent(pReceiver, held.pEvent.get());
        }
    }
}

bool CHeldKeys::eventFilter(QObject* pObject, QEvent* pEvent) {
    switch (pEvent->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            break;
        default:
            return false;
    }
    auto* pWidget = qobject_cast<QWidget*>(pObject);
    if (!m_bHolding || pWidget == nullptr || pWidget->window() != &m_window) {
        return false;
    }
    m_held.push_back({pWidget, std::unique_ptr<QEvent>(pEvent->clone())});
    return true;
}
