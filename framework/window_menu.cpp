#include "framework/window_menu.h"

#include <QAction>
#include <QMenu>
#include <QPoint>

bool CMenu::AppendMenu(UINT nFlags, uintptr_t nIDNewItem, const char* pszNewItem) {
    if ((nFlags & MF_SEPARATOR) != 0) {
        m_items.push_back({nFlags, 0, {}});
        return true;
    }
    if (pszNewItem == nullptr) {
        return false;
    }
    m_items.push_back({nFlags, static_cast<UINT>(nIDNewItem), pszNewItem});
    return true;
}

UINT CMenu::GetMenuItemID(int nPos) const {
    return nPos >= 0 && nPos < GetMenuItemCount() ? m_items[static_cast<std::size_t>(nPos)].nId : 0;
}

std::string CMenu::GetMenuString(int nPos) const {
    return nPos >= 0 && nPos < GetMenuItemCount() ? m_items[static_cast<std::size_t>(nPos)].strText
                                                  : std::string();
}

void AppendDialogSystemEntries(CMenu& menu) {
    menu.AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
}

UINT TrackWindowMenu(const CMenu& menu, QWidget* pOwner, const QPoint& globalPos) {
    QMenu popup(pOwner);
    for (const CMenu::Item& item : menu.Items()) {
        if ((item.nFlags & MF_SEPARATOR) != 0) {
            popup.addSeparator();
        } else {
            popup.addAction(QString::fromStdString(item.strText))->setData(item.nId);
        }
    }
    const QAction* pChosen = popup.exec(globalPos);
    return pChosen != nullptr ? pChosen->data().toUInt() : 0;
}
