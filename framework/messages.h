// Window messages, control notifications and the message map that binds them to handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr uint32_t WM_COMMAND = 0x0111;

// Notification codes that reach a dialog with WM_COMMAND.
inline constexpr uint16_t BN_CLICKED = 0;
inline constexpr uint16_t CBN_SELCHANGE = 1;
inline constexpr uint16_t EN_CHANGE = 0x0300;

struct AfxMessage {
    uint32_t nMessage;
    uint16_t nCode;  // the notification, for WM_COMMAND
    int nId;         // the control, for WM_COMMAND
};

template <class TWnd>
struct MessageMapEntry {
    uint32_t nMessage;
    uint16_t nCode;
    int nId;
    void (TWnd::*pfnHandler)();
};

// Runs the first entry that matches; false when none does, so that the base class's map can
// take the message.
template <class TWnd>
bool DispatchMessageMap(TWnd& wnd, std::span<const MessageMapEntry<TWnd>> map,
                        const AfxMessage& message) {
    for (const MessageMapEntry<TWnd>& entry : map) {
        if (entry.nMessage == message.nMessage && entry.nCode == message.nCode &&
            entry.nId == message.nId) {
            (wnd.*entry.pfnHandler)();
            return true;
        }
    }
    return false;
}
