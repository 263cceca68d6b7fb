#include "framework/qt/progress_bar_widget.h"

#include <QEvent>
#include <QPainter>

CProgressBarWidget::CProgressBarWidget(QWidget* pParent) : QProgressBar(pParent) {
    setTextVisible(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CProgressBarWidget::event(QEvent* pEvent) {
    const bool bHandled = QProgressBar::event(pEvent);
    if (pEvent->type() == QEvent::Polish || pEvent->type() == QEvent::StyleChange) {
        // Every pixel is painted here, so nothing behind the bar needs painting first; a
        // style's polish clears this (Fusion does), and each repaint of the bar would
        // repaint the dialog, the group box and the result line beneath it as well.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    return bHandled;
}

void CProgressBarWidget::ShowState(int nLower, int nUpper, int nValue) {
    if (minimum() == nLower && maximum() == nUpper && value() == nValue) {
        return;
    }
    setUpdatesEnabled(false);
    setRange(nLower, nUpper);
    setValue(nValue);
    setUpdatesEnabled(true);  // queues the one repaint
}

void CProgressBarWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect();
    painter.fillRect(frame, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));

    const QRect inside = frame.adjusted(2, 2, -2, -2);
    const long long nSpan = static_cast<long long>(maximum()) - minimum();
    if (nSpan <= 0 || inside.width() <= 0) {
        return;
    }
    const long long nDone = static_cast<long long>(value()) - minimum();
    const int nWidth = static_cast<int>(nDone * inside.width() / nSpan);
    painter.fillRect(QRect(inside.left(), inside.top(), nWidth, inside.height()),
                     palette().color(QPalette::Highlight));
}
