// Keys typed and buttons clicked in the chooser while its worker makes or renames a folder: the
// name typed straight after "Make New Folder" belongs in the folder's name, which can only be
// edited once the folder is there, and a click on OK takes the folder as it is once named. They
// are held, in order, and then delivered: keys to the focus, clicks where they were made. Never
// for long: on a file system that does not answer, Cancel and Esc work again after a moment.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QTimer>
#include <deque>
#include <memory>

// Far longer than a folder takes to be made where the file system answers.
inline constexpr int HELD_INPUT_MS = 2000;

class CHeldKeys final : public QObject {
public:
    explicit CHeldKeys(QWidget& window);
    ~CHeldKeys() override;

    void Hold();     // from now on, the window's keys and clicks wait, for HELD_INPUT_MS at most
    void Deliver();  // those held go to the focus now; a key that holds again keeps the rest

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    QWidget& m_window;
    bool m_bHolding = false;
    QTimer m_longest;
    struct Held {
        QPointer<QWidget> pReceiver;  // for a click
        std::unique_ptr<QEvent> pEvent;
    };
    std::deque<Held> m_held;
};
