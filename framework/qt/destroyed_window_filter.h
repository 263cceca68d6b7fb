// Windows that another X client destroys under the program.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <vector>

// Qt takes a top-level window destroyed from outside (XDestroyWindow) for one that is merely
// unmapped: its widget stays shown and a modal loop on it would wait for ever. Each such window
// is closed as the window manager's close button closes it, with the windows it owns (a box,
// the folder chooser), and the errors that Qt's later requests on the dead window raise are
// dropped.
class CDestroyedWindowFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr* pResult) override;

private:
    std::vector<uint32_t> m_deadWindows;
};
