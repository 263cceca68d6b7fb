// The widgets that a template's controls are built as, where Qt's own do not behave as the
// dialogs need.
#pragma once

#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QSize>
#include <optional>

#include "res/dialog_template.h"

class QIcon;
class QWidget;

// Buttons whose mnemonic acts at once. Qt animates a mnemonic's click: the button shows
// pressed and clicks 100 ms later, which would hold up every command started from the
// keyboard, a creation run's start among them.
template <class TButton>
class CMnemonicButton final : public TButton {
public:
    using TButton::TButton;

protected:
    bool event(QEvent* pEvent) override;
};

using CPushButtonWidget = CMnemonicButton<QPushButton>;
using CCheckBoxWidget = CMnemonicButton<QCheckBox>;

// Static controls: a text, or an icon from the resources.
bool IsIconStatic(const ControlTemplate& control);

// Whether a static labels the box after it: a text the code never addresses, whose ampersand
// marks a mnemonic. With SS_NOPREFIX an ampersand is a character like any other.
bool IsBoxLabel(const ControlTemplate& control);

// A text is shown as it stands until it becomes a box's label. An icon static shows icon (its
// image from the resources) at iconSize, the desktop's icon size, and asks for that size, or
// shows nothing when the icon is missing.
QWidget* CreateStaticWidget(const ControlTemplate& control, QWidget& parent, const QIcon& icon,
                            QSize iconSize);

// The dialogs' single-line edit box. Text that arrives whole (a paste, the X11 selection, a drop) keeps only its first line, as
// single-line boxes on the desktop keep it; text whose first line holds a NUL is refused, as no
// name or number the box is read into can hold one, and the box stays as it was.
class CEditWidget final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

private:
    void Paste(QClipboard::Mode mode);
};

// The text up to its first line break (LF, CR, or a Unicode line or paragraph separator);
// nothing when that holds a NUL.
std::optional<QString> SingleLineText(const QString& text);
