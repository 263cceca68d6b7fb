#include "framework/qt/up_down_widget.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "core/decimal_text.h"
#include "framework/qt/accessible_value.h"

CUpDownWidget::CUpDownWidget(QLineEdit* pBuddy, QWidget* pParent)
    : QWidget(pParent),
      m_pBuddy(pBuddy),
      m_pUp(new QToolButton(this)),
      m_pDown(new QToolButton(this)) {
    setFocusPolicy(Qt::NoFocus);
    const std::pair<QToolButton*, Qt::ArrowType> arrows[] = {{m_pUp, Qt::UpArrow},
                                                             {m_pDown, Qt::DownArrow}};
    for (const auto& [pButton, arrow] : arrows) {
        pButton->setArrowType(arrow);
        pButton->setFocusPolicy(Qt::NoFocus);
        pButton->setAutoRepeat(true);
        pButton->setAutoRaise(false);
    }
    m_pUp->setAccessibleName(QStringLiteral("Up"));
    m_pDown->setAccessibleName(QStringLiteral("Down"));
    connect(m_pUp, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { Step(-1); });
    m_pBuddy->installEventFilter(this);

    // A spin button to screen readers, its value the box's number, which they may also set;
    // they hear of each new number, typed or stepped.
    InstallAccessibleValue<CUpDownWidget, QAccessible::SpinBox>();
    connect(m_pBuddy, &QLineEdit::textChanged, this,
            [this] { NotifyAccessibleValue(this, Position()); });
}

int CUpDownWidget::Position() const {
    int nPos = m_nPos;
    if (const std::optional<uint32_t> typed =
            ParseUnsignedDecimal(m_pBuddy->text().toStdString())) {
        nPos = static_cast<int>(std::min<uint32_t>(*typed, static_cast<uint32_t>(INT32_MAX)));
    }
    return std::clamp(nPos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
}

void CUpDownWidget::SetPosition(int nPos) {
    m_nPos = std::clamp(nPos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
    m_pBuddy->setText(QString::number(m_nPos));
}

void CUpDownWidget::SetRange(int nLower, int nUpper) {
    m_nLower = nLower;
    m_nUpper = nUpper;
}

void CUpDownWidget::Step(int nDelta) {
    const int nMin = std::min(m_nLower, m_nUpper);
    const int nMax = std::max(m_nLower, m_nUpper);
    if (const std::optional<uint32_t> typed =
            ParseUnsignedDecimal(m_pBuddy->text().toStdString())) {
        m_nPos = static_cast<int>(std::min<uint32_t>(*typed, static_cast<uint32_t>(INT32_MAX)));
    }
    const int nFrom = std::clamp(m_nPos, nMin, nMax);
    // A range given upside down steps the other way, so Up still moves towards nUpper.
    const int nTo = std::clamp(nFrom + (m_nLower <= m_nUpper ? nDelta : -nDelta), nMin, nMax);
    if (nTo == m_nPos && m_pBuddy->text() == QString::number(nTo)) {
        return;  // at an end of the range: no wrap
    }
    m_nPos = nTo;
    m_pBuddy->setText(QString::number(nTo));
}

bool CUpDownWidget::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched == m_pBuddy && pEvent->type() == QEvent::KeyPress) {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Up || nKey == Qt::Key_Down) {
            Step(nKey == Qt::Key_Up ? +1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void CUpDownWidget::resizeEvent(QResizeEvent*) {
    const int nHalf = height() / 2;
    m_pUp->setGeometry(0, 0, width(), nHalf);
    m_pDown->setGeometry(0, nHalf, width(), height() - nHalf);
}

AccessibleNumber CUpDownWidget::Number() const {
    return {Position(), std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper), 1};
}
