#include "framework/qt/control_widgets.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QShortcutEvent>

#include "res/resource.h"

template <class TButton>
bool CMnemonicButton<TButton>::event(QEvent* pEvent) {
    // The only shortcut a button holds is its mnemonic. Two controls sharing one keep Qt's
    // way: the key moves the focus between them.
    if (pEvent->type() == QEvent::Shortcut &&
        !static_cast<QShortcutEvent*>(pEvent)->isAmbiguous() && this->isEnabled()) {
        if (this->isCheckable() && (this->focusPolicy() & Qt::ClickFocus) != 0) {
            this->setFocus(Qt::ShortcutFocusReason);
        }
        this->click();
        return true;
    }
    return TButton::event(pEvent);
}

template class CMnemonicButton<QPushButton>;
template class CMnemonicButton<QCheckBox>;

bool IsIconStatic(const ControlTemplate& control) {
    return control.controlClass == ControlClass::Static &&
           (control.dwStyle & SS_TYPEMASK) == SS_ICON;
}

bool IsBoxLabel(const ControlTemplate& control) {
    return control.controlClass == ControlClass::Static && control.nId == IDC_STATIC &&
           !IsIconStatic(control) && (control.dwStyle & SS_NOPREFIX) == 0;
}

QWidget* CreateStaticWidget(const ControlTemplate& control, QWidget& parent, const QIcon& icon,
                            QSize iconSize) {
    auto* pLabel = new QLabel(&parent);
    pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (!IsIconStatic(control)) {
        pLabel->setTextFormat(Qt::PlainText);
        pLabel->setText(QString::fromUtf8(control.pszText));
        return pLabel;
    }
    if (!icon.isNull()) {
        pLabel->setPixmap(icon.pixmap(iconSize, qGuiApp->devicePixelRatio()));
    }
    return pLabel;
}

std::optional<QString> SingleLineText(const QString& text) {
    qsizetype nEnd = 0;
    while (nEnd < text.size()) {
        const QChar c = text.at(nEnd);
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            break;
        }
        if (c == u'\0') {
            return std::nullopt;
        }
        ++nEnd;
    }
    return text.left(nEnd);
}

void CEditWidget::Paste(QClipboard::Mode mode) {
    const std::optional<QString> text = SingleLineText(QGuiApplication::clipboard()->text(mode));
    if (!text) {
        QApplication::beep();
        return;
    }
    if (!text->isEmpty() || hasSelectedText()) {
        insert(*text);
    }
}

void CEditWidget::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->matches(QKeySequence::Paste) && !isReadOnly()) {
        // Where Ctrl+Shift+Insert pastes at all, it pastes the X11 selection.
        const bool bSelection = pEvent->key() == Qt::Key_Insert &&
                                pEvent->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
        Paste(bSelection ? QClipboard::Selection : QClipboard::Clipboard);
        pEvent->accept();
        return;
    }
    QLineEdit::keyPressEvent(pEvent);
}

void CEditWidget::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::MiddleButton && !isReadOnly() &&
        QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        Paste(QClipboard::Selection);
        pEvent->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(pEvent);
}

void CEditWidget::contextMenuEvent(QContextMenuEvent* pEvent) {
    QMenu* pMenu = createStandardContextMenu();
    if (pMenu == nullptr) {
        return;
    }
    // The paste entry is the one whose click goes to paste() (Qt connects it by name); it is
    // sent here instead.
    for (QAction* pAction : pMenu->actions()) {
        if (disconnect(pAction, SIGNAL(triggered()), this, SLOT(paste()))) {
            connect(pAction, &QAction::triggered, this, [this] { Paste(QClipboard::Clipboard); });
        }
    }
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    pMenu->popup(pEvent->globalPos());
}

void CEditWidget::dropEvent(QDropEvent* pEvent) {
    const QMimeData* pData = pEvent->mimeData();
    if (pData == nullptr || !pData->hasText()) {
        QLineEdit::dropEvent(pEvent);
        return;
    }
    const std::optional<QString> text = SingleLineText(pData->text());
    if (!text) {
        QDragLeaveEvent leave;
        QLineEdit::dragLeaveEvent(&leave);  // takes the drop's cursor away
        pEvent->ignore();
        return;
    }
    if (*text == pData->text()) {
        QLineEdit::dropEvent(pEvent);
        return;
    }
    QMimeData kept;
    kept.setText(*text);
    QDropEvent drop(pEvent->position(), pEvent->possibleActions(), &kept, pEvent->buttons(),
                    pEvent->modifiers(), pEvent->type());
    drop.setDropAction(pEvent->dropAction());
    QLineEdit::dropEvent(&drop);
    pEvent->setDropAction(drop.dropAction());
    pEvent->setAccepted(drop.isAccepted());
}
