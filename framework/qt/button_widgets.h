// Buttons whose mnemonic acts at once. Qt animates a mnemonic's click: the button shows
// pressed and clicks 100 ms later, which would hold up every command started from the
// keyboard, a creation run's start among them.
#pragma once

#include <QCheckBox>
#include <QPushButton>

template <class TButton>
class CMnemonicButton final : public TButton {
public:
    using TButton::TButton;

protected:
    bool event(QEvent* pEvent) override;
};

using CPushButtonWidget = CMnemonicButton<QPushButton>;
using CCheckBoxWidget = CMnemonicButton<QCheckBox>;
