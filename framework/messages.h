// Window messages, control notifications and the message map that binds them to handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>

#include "framework/icon.h"

using UINT = unsigned;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_ICONERASEBKGND = 0x0027;
inline constexpr uint32_t WM_QUERYDRAGICON = 0x0037;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;

// Notification codes that reach a dialog with WM_COMMAND.
inline constexpr uint16_t BN_CLICKED = 0;
inline constexpr uint16_t CBN_SELCHANGE = 1;
inline constexpr uint16_t EN_CHANGE = 0x0300;

struct AfxMessage {
    uint32_t nMessage;
    uint16_t nCode;  // the notification, for WM_COMMAND
    int nId;         // the control, for WM_COMMAND
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT* pResult = nullptr;  // where a handler's result goes, when the sender wants one
};

// The handler shapes a map entry can bind, by what the message carries and answers.
template <class TWnd>
using AfxHandler = std::variant<void (TWnd::*)(),              // commands, WM_PAINT
                                void (TWnd::*)(UINT, LPARAM),  // WM_SYSCOMMAND
                                HCURSOR (TWnd::*)()>;          // WM_QUERYDRAGICON

template <class TWnd>
struct MessageMapEntry {
    uint32_t nMessage;
    uint16_t nCode;
    int nId;
    AfxHandler<TWnd> pfnHandler;
};

// Runs the first entry that matches; false when none does, so that the base class's map can
// take the message.
template <class TWnd>
bool DispatchMessageMap(TWnd& wnd, std::span<const MessageMapEntry<TWnd>> map,
                        const AfxMessage& message) {
    for (const MessageMapEntry<TWnd>& entry : map) {
        if (entry.nMessage != message.nMessage || entry.nCode != message.nCode ||
            entry.nId != message.nId) {
            continue;
        }
        std::visit(
            [&](auto pfnHandler) {
                using THandler = decltype(pfnHandler);
                if constexpr (std::is_same_v<THandler, void (TWnd::*)()>) {
                    (wnd.*pfnHandler)();
                } else if constexpr (std::is_same_v<THandler, void (TWnd::*)(UINT, LPARAM)>) {
                    (wnd.*pfnHandler)(static_cast<UINT>(message.wParam), message.lParam);
                } else {
                    const HCURSOR hCursor = (wnd.*pfnHandler)();
                    if (message.pResult != nullptr) {
                        *message.pResult = reinterpret_cast<LRESULT>(hCursor);
                    }
                }
            },
            entry.pfnHandler);
        return true;
    }
    return false;
}
