#include "framework/qt/edit_tooltip.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QObject>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// Qt's line edit keeps this many pixels free on either side of its text.
constexpr int LINE_EDIT_SIDE_MARGIN = 2;

void UpdateToolTip(QLineEdit& edit) {
    edit.setToolTip(IsTextCut(edit) ? PlainToolTip(edit.text()) : QString());
}

class CCutTextWatcher final : public QObject {
public:
    explicit CCutTextWatcher(QLineEdit& edit) : QObject(&edit), m_edit(edit) {}

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        switch (pEvent->type()) {
            case QEvent::Resize:
            case QEvent::FontChange:
            case QEvent::StyleChange:
                UpdateToolTip(m_edit);
                break;
            default:
                break;
        }
        return QObject::eventFilter(pWatched, pEvent);
    }

private:
    QLineEdit& m_edit;
};

}  // namespace

bool IsTextCut(const QLineEdit& edit) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.rect();
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    const QRect contents = edit.style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                               .marginsRemoved(edit.textMargins());
    const int nRoom = contents.width() - 2 * LINE_EDIT_SIDE_MARGIN;
    // The text cursor takes a pixel at the end.
    return QFontMetrics(edit.font()).horizontalAdvance(edit.displayText()) + 1 > nRoom;
}

QString PlainToolTip(const QString& text) {
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

void ShowFullTextWhenCut(QLineEdit& edit) {
    edit.installEventFilter(new CCutTextWatcher(edit));
    QObject::connect(&edit, &QLineEdit::textChanged, &edit, [&edit] { UpdateToolTip(edit); });
    UpdateToolTip(edit);
}
