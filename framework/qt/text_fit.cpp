#include "framework/qt/text_fit.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// The room in a button of this width, as the style lays its contents out.
int ButtonRoom(const QAbstractButton& button, int nWidth, QStyle::SubElement element) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.rect.setWidth(nWidth);
    option.text = button.text();
    if (const auto* pPush = qobject_cast<const QPushButton*>(&button);
        pPush != nullptr && (pPush->isDefault() || pPush->autoDefault())) {
        option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    const QRect contents = button.style()->subElementRect(element, &option, &button);
    int nRoom = contents.width();
    if (element == QStyle::SE_PushButtonContents) {
        // The style draws the label inside the contents less the button margin.
        nRoom -= button.style()->pixelMetric(QStyle::PM_ButtonMargin, &option, &button);
    }
    return nRoom;
}

}  // namespace

int TextWidth(const QWidget& control) {
    const QFontMetrics metrics(control.font());
    if (const auto* pLabel = qobject_cast<const QLabel*>(&control)) {
        return metrics.horizontalAdvance(pLabel->text());
    }
    if (const auto* pButton = qobject_cast<const QAbstractButton*>(&control)) {
        return metrics.size(Qt::TextShowMnemonic, pButton->text()).width();
    }
    if (const auto* pGroup = qobject_cast<const QGroupBox*>(&control)) {
        return metrics.size(Qt::TextShowMnemonic, pGroup->title()).width();
    }
    return 0;
}

int TextRoom(const QWidget& control, int nWidth) {
    if (const auto* pLabel = qobject_cast<const QLabel*>(&control)) {
        const QMargins margins = pLabel->contentsMargins();
        return nWidth - margins.left() - margins.right() - 2 * std::max(0, pLabel->margin());
    }
    if (const auto* pCheck = qobject_cast<const QCheckBox*>(&control)) {
        return ButtonRoom(*pCheck, nWidth, QStyle::SE_CheckBoxContents);
    }
    if (const auto* pButton = qobject_cast<const QAbstractButton*>(&control)) {
        return ButtonRoom(*pButton, nWidth, QStyle::SE_PushButtonContents);
    }
    if (const auto* pGroup = qobject_cast<const QGroupBox*>(&control)) {
        // The title sits inside the frame with a little space on either side.
        return nWidth - (pGroup->minimumSizeHint().width() - TextWidth(*pGroup));
    }
    return nWidth;
}

int TextShortfall(const QWidget& control) {
    const int nText = TextWidth(control);
    return nText == 0 ? 0 : nText - TextRoom(control, control.width());
}
