// A window of the program over its Qt widget, and its dialog data exchange.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/message_box.h"
#include "framework/messages.h"
#include "framework/window_menu.h"

class CDataExchange;
class QWidget;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The framework binds a wrapper to its widget when it builds the window.
    void Attach(QWidget* pWidget, int nId);
    QWidget* GetWidget() const { return m_pWidget; }
    int GetDlgCtrlID() const { return m_nId; }

    // A child control by id, or null.
    CWnd* GetDlgItem(int nId) const;
    template <class TWnd>
    TWnd* GetDlgItemAs(int nId) const {
        return dynamic_cast<TWnd*>(GetDlgItem(nId));
    }

    std::string GetWindowText() const;  // UTF-8
    void SetWindowText(const std::string& strText);
    bool ShowWindow(int nCmdShow);  // true when it was visible before
    bool IsWindowVisible() const;
    void SetFocus();

    // A box owned by this window, with the caption given.
    int MessageBox(const std::string& strText, const std::string& strCaption,
                   unsigned nType = MB_OK);

    // True: controls into members; false: members into controls. False when a control's
    // text could not be read; its box has been shown and the focus put back there.
    // Notifications that the exchange itself raises are not dispatched.
    bool UpdateData(bool bSaveAndValidate = true);
    bool IsExchanging() const { return m_nExchangeDepth > 0; }

    // A message to this window, handled to its end: the message map first, then the default
    // handling. The handler's result, or the default's.
    LRESULT SendMessage(UINT nMessage, WPARAM wParam = 0, LPARAM lParam = 0);

    // The window's own menu, made with the system's entries the first time and kept until the
    // window goes; null for a control or without a window. True puts back the system's entries and
    // gives null.
    CMenu* GetSystemMenu(bool bRevert);

    // One icon serves a window's title bar, task bar and switcher at every size: the big one,
    // or the small one when there is no big one. The previous icon of that kind comes back.
    HICON SetIcon(HICON hIcon, bool bBigIcon);
    HICON GetIcon(bool bBigIcon) const;

    bool IsIconic() const;                   // minimised
    void GetClientRect(CRect* pRect) const;  // at 0, 0, in device-independent pixels

protected:
    // The default handling of the message being handled.
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam);

    virtual void DoDataExchange(CDataExchange* pDX);

    // The window's message map; true when an entry took the message.
    virtual bool OnWndMsg(const AfxMessage& message);

    void AddChild(std::unique_ptr<CWnd> pChild);
    void DestroyChildren();

private:
    QWidget* m_pWidget = nullptr;
    int m_nId = 0;
    int m_nExchangeDepth = 0;
    std::vector<std::unique_ptr<CWnd>> m_children;
    const AfxMessage* m_pCurrentMessage = nullptr;
    std::unique_ptr<CMenu> m_pSystemMenu;
    HICON m_hIconBig = nullptr;
    HICON m_hIconSmall = nullptr;
};

// Whether a window's text, which is UTF-8, gives these bytes back exactly once shown.
bool IsWindowText(const std::string& strText);
