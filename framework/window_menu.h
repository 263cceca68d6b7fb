// The window menu. Linux window managers keep their own, out of the program's reach, so a
// dialog carries one of its own: the system's entries that apply to a dialog, then whatever
// the program appends. Each choice reaches the window as a system command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/messages.h"

class QPoint;
class QWidget;

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// System commands; the low four bits of a command are the system's own.
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_COMMAND_MASK = 0xFFF0;

class CMenu {
public:
    struct Item {
        UINT nFlags;
        UINT nId;             // 0 for a separator
        std::string strText;  // UTF-8, with & before a mnemonic and \t before a shortcut
    };

    // A text item, or a separator with MF_SEPARATOR; false for a text item without text.
    bool AppendMenu(UINT nFlags, uintptr_t nIDNewItem = 0, const char* pszNewItem = nullptr);
    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    UINT GetMenuItemID(int nPos) const;         // 0 for a separator or no such item
    std::string GetMenuString(int nPos) const;  // empty likewise
    const std::vector<Item>& Items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

// The system's entries of a dialog's window menu: a dialog can neither be sized, minimised
// nor maximised, and a move is the window manager's, so close is the one entry that applies.
void AppendDialogSystemEntries(CMenu& menu);

// Shows the menu as a popup at a global position and waits for the choice: its command, or 0
// when the menu closed without one.
UINT TrackWindowMenu(const CMenu& menu, QWidget* pOwner, const QPoint& globalPos);
