#include "framework/qt/nested_loop.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

int RunNestedLoop(QDialog& window) {
    QPointer<QWidget> pOwner =
        window.parentWidget() != nullptr ? window.parentWidget()->window() : nullptr;
    const int nResult = window.exec();
    // Not while another of our windows has the keyboard, nor for an owner that has gone.
    const QWidget* pActive = QApplication::activeWindow();
    if (pOwner != nullptr && pOwner->isVisible() && (pActive == nullptr || pActive == &window)) {
        pOwner->activateWindow();
    }
    return nResult;
}
