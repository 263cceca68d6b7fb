#include "framework/event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace {
int g_nHandlerDepth = 0;
}

CHandlerScope::CHandlerScope() {
    ++g_nHandlerDepth;
}

CHandlerScope::~CHandlerScope() {
    --g_nHandlerDepth;
}

bool CHandlerScope::IsActive() {
    return g_nHandlerDepth > 0;
}

void AfxPumpPaintMessages() {
    if (CHandlerScope::IsActive() && QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}
