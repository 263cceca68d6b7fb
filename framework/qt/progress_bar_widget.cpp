#include "framework/qt/progress_bar_widget.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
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

QRect CProgressBarWidget::Inside() const {
    return rect().adjusted(2, 2, -2, -2);
}

int CProgressBarWidget::FillWidth(const ProgressState& state) const {
    // An upper bound below the lower one shows as an empty range, as the control's own does.
    const int nUpper = std::max(state.nLower, state.nUpper);
    const long long nSpan = static_cast<long long>(nUpper) - state.nLower;
    const int nInside = Inside().width();
    if (nSpan <= 0 || nInside <= 0) {
        return 0;
    }
    const long long nDone =
        static_cast<long long>(std::clamp(state.nPos, state.nLower, nUpper)) - state.nLower;
    return static_cast<int>(nDone * nInside / nSpan);
}

void CProgressBarWidget::OnStateChanged() {
    if (!isVisible()) {
        return;  // painted whole when it shows
    }
    const int nWidth = FillWidth(State());
    if (nWidth == m_nOwedWidth) {
        return;
    }
    const QRect inside = Inside();
    if (m_nOwedWidth < 0) {
        update();
    } else if (nWidth > m_nOwedWidth) {
        update(inside.left() + m_nOwedWidth, inside.top(), nWidth - m_nOwedWidth, inside.height());
    } else {
        update(inside);
    }
    m_nOwedWidth = nWidth;
}

void CProgressBarWidget::NotifyNumber() {
    NotifyAccessibleValue(this, State().nPos);
}

bool CProgressBarWidget::event(QEvent* pEvent) {
    const bool bHandled = QWidget::event(pEvent);
    if (pEvent->type() == QEvent::Polish || pEvent->type() == QEvent::StyleChange) {
        // Every pixel is painted here, so nothing behind the bar needs painting first; a
        // style's polish clears this (Fusion does), and each repaint of the bar would
        // repaint the dialog, the group box and the result line beneath it as well.
        setAttribute(Qt::WA_OpaquePaintEvent);
    } else if (pEvent->type() == QEvent::Show) {
        // Shown again in a window on screen, it gets no paint of its own from Qt, only what
        // its state's changes ask for: the frame and the fill are owed whole.
        m_nOwedWidth = -1;
        update();
    } else if (pEvent->type() == QEvent::Hide || pEvent->type() == QEvent::Resize) {
        m_nOwedWidth = -1;  // painted whole at its new size
    }
    return bHandled;
}

void CProgressBarWidget::paintEvent(QPaintEvent* pEvent) {
    // The state now, which is the state last told: each change asks for what it changes.
    const int nWidth = FillWidth(State());
    const QRect inside = Inside();
    if ((QRegion(inside) - pEvent->region()).isEmpty()) {
        m_nOwedWidth = nWidth;  // painted whole, as after showing or at a new size
    }
    QPainter painter(this);
    const QRect frame = rect();
    painter.fillRect(frame, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.fillRect(QRect(inside.left(), inside.top(), nWidth, inside.height()),
                     palette().color(QPalette::Highlight));
}

AccessibleNumber CProgressBarWidget::Number() const {
    const ProgressState state = State();
    return {state.nPos, state.nLower, std::max(state.nLower, state.nUpper), 0};
}
