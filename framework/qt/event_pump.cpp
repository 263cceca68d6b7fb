#include "framework/qt/event_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <vector>

namespace {
int g_nHandlerDepth = 0;
bool g_bInputHeldBack = false;

std::vector<CDeferredPaint*>& DeferredPaints() {
    static std::vector<CDeferredPaint*> owners;
    return owners;
}
}  // namespace

CHandlerScope::CHandlerScope() {
    ++g_nHandlerDepth;
}

CHandlerScope::~CHandlerScope() {
    if (--g_nHandlerDepth != 0) {
        return;
    }
    AfxFlushDeferredPaints();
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

void AfxDeferPaint(CDeferredPaint& owner) {
    std::vector<CDeferredPaint*>& owners = DeferredPaints();
    if (std::find(owners.begin(), owners.end(), &owner) == owners.end()) {
        owners.push_back(&owner);
    }
}

void AfxCancelDeferredPaint(CDeferredPaint& owner) {
    std::vector<CDeferredPaint*>& owners = DeferredPaints();
    owners.erase(std::remove(owners.begin(), owners.end(), &owner), owners.end());
}

void AfxFlushDeferredPaints() {
    // Taken out first: a flush may show a window, which flushes again.
    std::vector<CDeferredPaint*> owners;
    owners.swap(DeferredPaints());
    for (CDeferredPaint* pOwner : owners) {
        pOwner->FlushDeferredPaint();
    }
}
