#include "framework/qt/button_widgets.h"

#include <QEvent>
#include <QShortcutEvent>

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
