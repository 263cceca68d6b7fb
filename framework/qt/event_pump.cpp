#include "framework/qt/event_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace {
int g_nHandlerDepth = 0;
bool g_bInputHeldBack = false;

bool IsHeldType(QEvent::Type type) {
    switch (type) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
    }
}

// A nested loop (a box, the folder chooser, the About box) takes its input from the same
// queue as the window that opened it. Once it is closed, what the user typed meanwhile would
// reach that window inside the ending loop, before the handler that opened it has taken the
// answer. The windows on screen when the outermost handler began take no input until it has
// returned; what arrives for them is kept and delivered then, in order.
class CInputHold final : public QObject {
public:
    explicit CInputHold(QObject* pApp) : QObject(pApp) { pApp->installEventFilter(this); }

    static CInputHold* Instance() {
        static QPointer<CInputHold> pHold;
        QCoreApplication* pApp = QCoreApplication::instance();
        if (pHold == nullptr && qobject_cast<QGuiApplication*>(pApp) != nullptr) {
            pHold = new CInputHold(pApp);  // owned by the application
        }
        return pHold;
    }

    void OnHandlerBegins() {
        m_bReplaying = false;  // input that reaches the replayed key's handler waits again
        if (m_held.empty() && !m_bDelivering) {
            m_windows.clear();
        }
        for (QWindow* pWindow : QGuiApplication::topLevelWindows()) {
            if (pWindow->isVisible() && !IsHeldWindow(pWindow)) {
                m_windows.emplace_back(pWindow);
            }
        }
    }

    void OnHandlerEnds() {
        if (!m_held.empty() && !m_bDelivering) {
            // Taken from the loop once the event that ran the handler is done with.
            QMetaObject::invokeMethod(this, &CInputHold::Deliver, Qt::QueuedConnection);
        }
    }

    bool eventFilter(QObject* pReceiver, QEvent* pEvent) override {
        if (m_bReplaying || !pReceiver->isWindowType() || !IsHeldType(pEvent->type()) ||
            (g_nHandlerDepth == 0 && m_held.empty())) {
            return false;
        }
        auto* pWindow = static_cast<QWindow*>(pReceiver);
        if (!IsHeldWindow(pWindow)) {
            return false;  // the nested loop's own window
        }
        if (pEvent->type() == QEvent::ShortcutOverride) {
            // Claimed, so that no shortcut fires now; the key press that follows is kept and
            // meets its shortcut when it is delivered.
            pEvent->accept();
            return true;
        }
        m_held.push_back({pWindow, std::unique_ptr<QEvent>(pEvent->clone())});
        return true;
    }

private:
    struct CHeld {
        QPointer<QWindow> pWindow;
        std::unique_ptr<QEvent> pEvent;
    };

    bool IsHeldWindow(const QWindow* pWindow) const {
        return std::find(m_windows.begin(), m_windows.end(), pWindow) != m_windows.end();
    }

    void Deliver() {
        if (m_bDelivering || g_nHandlerDepth > 0) {
            return;  // the handler's end delivers them
        }
        m_bDelivering = true;
        while (!m_held.empty() && g_nHandlerDepth == 0) {
            CHeld held = std::move(m_held.front());
            m_held.pop_front();
            if (held.pWindow != nullptr) {
                m_bReplaying = true;
                Replay(*held.pWindow, *held.pEvent);
                m_bReplaying = false;
            }
        }
        m_bDelivering = false;
        if (m_held.empty()) {
            m_windows.clear();
        }
    }

    // Sent as the window system sent it: a key meets the shortcuts and mnemonics on its way,
    // as a spontaneous key press does.
    static void Replay(QWindow& window, QEvent& event) {
        QCoreApplication::sendEvent(&window, &event);
    }

    std::vector<QPointer<QWindow>> m_windows;
    std::deque<CHeld> m_held;
    bool m_bDelivering = false;
    bool m_bReplaying = false;
};

}  // namespace

CHandlerScope::CHandlerScope() {
    if (g_nHandlerDepth++ == 0) {
        if (CInputHold* pHold = CInputHold::Instance()) {
            pHold->OnHandlerBegins();
        }
    }
}

CHandlerScope::~CHandlerScope() {
    if (--g_nHandlerDepth != 0) {
        return;
    }
    if (CInputHold* pHold = CInputHold::Instance()) {
        pHold->OnHandlerEnds();
    }
    if (g_bInputHeldBack) {
        // The input held back waits in the queue; without a wake-up the loop would only take
        // it with the next event from the window system.
        g_bInputHeldBack = false;
        if (QAbstractEventDispatcher* pDispatcher = QAbstractEventDispatcher::instance()) {
            pDispatcher->wakeUp();
        }
    }
}

bool CHandlerScope::IsActive() {
    return g_nHandlerDepth > 0;
}

void AfxPumpPaintMessages() {
    if (CHandlerScope::IsActive() && QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        g_bInputHeldBack = true;
    }
}

void AfxPaintPendingUpdates() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
}
