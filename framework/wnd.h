// A window of the program over its Qt widget, and its dialog data exchange.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/message_box.h"
#include "framework/messages.h"

class CDataExchange;
class QWidget;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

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

protected:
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
};
