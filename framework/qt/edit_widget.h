// The dialogs' single-line edit box.
#pragma once

#include <QClipboard>
#include <QLineEdit>
#include <optional>

// Text that arrives whole (a paste, the X11 selection, a drop) keeps only its first line, as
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
