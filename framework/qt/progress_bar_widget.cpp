#include "framework/qt/progress_bar_widget.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace {

// A progress bar to screen readers, its value and range the control's.
class CProgressBarAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit CProgressBarAccessible(CProgressBarWidget* pBar)
        : QAccessibleWidget(pBar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value) {
            return QString::number(Bar().State().nPos);
        }
        return QAccessibleWidget::text(type);
    }

    QVariant currentValue() const override { return Bar().State().nPos; }
    void setCurrentValue(const QVariant&) override {}  // a bar shows; nobody sets it
    QVariant maximumValue() const override {
        return std::max(Bar().State().nLower, Bar().State().nUpper);
    }
    QVariant minimumValue() const override { return Bar().State().nLower; }
    QVariant minimumStepSize() const override { return 0; }

private:
    const CProgressBarWidget& Bar() const {
        return *static_cast<const CProgressBarWidget*>(widget());
    }
};

QAccessibleInterface* ProgressBarAccessible(const QString&, QObject* pObject) {
    auto* pBar = qobject_cast<CProgressBarWidget*>(pObject);
    return pBar != nullptr ? new CProgressBarAccessible(pBar) : nullptr;
}

}  // namespace

CProgressBarWidget::CProgressBarWidget(StateSource source, QWidget* pParent)
    : QWidget(pParent), m_source(std::move(source)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    static const bool s_bAccessibleInstalled = [] {
        QAccessible::installFactory(ProgressBarAccessible);
        return true;
    }();
    (void)s_bAccessibleInstalled;
}

ProgressState CProgressBarWidget::State() const {
    return m_source ? m_source() : ProgressState{};
}

void CProgressBarWidget::OnStateChanged() {
    if (!m_bRepaintAsked && isVisible()) {
        m_bRepaintAsked = true;
        update();
    }
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, State().nPos);
        QAccessible::updateAccessibility(&event);
    }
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
