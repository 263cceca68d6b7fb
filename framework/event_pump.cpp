#include "framework/event_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

namespace {
int g_nHandlerDepth = 0;
bool g_bInputHeldBack = false;
}  // namespace

CHandlerScope::CHandlerScope() {
    ++g_nHandlerDepth;
}

CHandlerScope::~CHandlerScope() {
    if (--g_nHandlerDepth == 0 && g_bInputHeldBack) {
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
