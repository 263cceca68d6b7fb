#include "framework/qt/progress_bar_widget.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

#include "framework/qt/accessible_value.h"

CProgressBarWidget::CProgressBarWidget(StateSource source, QWidget* pParent)
    : QWidget(pParent), m_source(std::move(source)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A progress bar to screen readers, its value and range the control's.
    InstallAccessibleValue<CProgressBarWidget, QAccessible::ProgressBar>();
}

ProgressState CProgressBarWidget::State() const {
    return m_source ? m_source() : ProgressState{};
}

void CProgressBarWidget::OnStateChanged() {
    if (!m_bRepaintAsked && isVisible()) {
        m_bRepaintAsked = true;
        update();
    }
    NotifyAccessibleValue(this, State().nPos);
}

bool CProgressBarWidget::event(QEvent* pEvent) {
    const bool bHandled = QWidget::event(pEvent);
    if (pEvent->type() == QEvent::Polish || pEvent->type() == QEvent::StyleChange) {
        // Every pixel is painted here, so nothing behind the bar needs painting first; a
        // style's polish clears this (Fusion does), and each repaint of the bar would
        // repaint the dialog, the group box and the result line beneath it as well.
        setAttribute(Qt::WA_OpaquePaintEvent);
    } else if (pEvent->type() == QEvent::Hide) {
        m_bRepaintAsked = false;  // a hidden bar is painted whole when it shows again
    }
    return bHandled;
}

void CProgressBarWidget::paintEvent(QPaintEvent*) {
    m_bRepaintAsked = false;
    const ProgressState state = State();
    QPainter painter(this);
    const QRect frame = rect();
    painter.fillRect(frame, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));

    // An upper bound below the lower one shows as an empty range, as the control's own does.
    const int nUpper = std::max(state.nLower, state.nUpper);
    const QRect inside = frame.adjusted(2, 2, -2, -2);
    const long long nSpan = static_cast<long long>(nUpper) - state.nLower;
    if (nSpan <= 0 || inside.width() <= 0) {
        return;
    }
    const long long nDone =
        static_cast<long long>(std::clamp(state.nPos, state.nLower, nUpper)) - state.nLower;
    const int nWidth = static_cast<int>(nDone * inside.width() / nSpan);
    painter.fillRect(QRect(inside.left(), inside.top(), nWidth, inside.height()),
                     palette().color(QPalette::Highlight));
}

AccessibleNumber CProgressBarWidget::Number() const {
    const ProgressState state = State();
    return {state.nPos, state.nLower, std::max(state.nLower, state.nUpper), 0};
}
