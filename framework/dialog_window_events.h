// What a dialog's window hears from the window system beyond its controls: the requests for
// its window menu (a right-click on its background, or the menu key or Shift+F10 where the
// focused control has no menu of its own) and its paint, which passes through the dialog's
// message map. Alt+Space is left to the window manager, which opens its own menu with it.
#pragma once

#include <QObject>

class CDialog;
class QWidget;

class CDialogWindowEvents final : public QObject {
public:
    // Listens to window for as long as this object lives.
    CDialogWindowEvents(CDialog& dialog, QWidget& window);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    CDialog& m_dialog;
    QWidget& m_window;
};

// Whether a key press asks for the context menu of the focused control.
bool IsContextMenuKey(int nKey, Qt::KeyboardModifiers modifiers);
