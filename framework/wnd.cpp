#include "framework/wnd.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <utility>

#include "framework/data_exchange.h"
#include "framework/qt/event_pump.h"
#include "framework/window_menu.h"

CWnd::~CWnd() = default;

void CWnd::Attach(QWidget* pWidget, int nId) {
    m_pWidget = pWidget;
    m_nId = nId;
    // What belonged to the previous window goes with it.
    m_pSystemMenu.reset();
    m_hIconBig = nullptr;
    m_hIconSmall = nullptr;
}

CWnd* CWnd::GetDlgItem(int nId) const {
    for (const std::unique_ptr<CWnd>& pChild : m_children) {
        if (pChild->m_nId == nId) {
            return pChild.get();
        }
    }
    return nullptr;
}

std::string CWnd::GetWindowText() const {
    QString text;
    if (auto* pEdit = qobject_cast<QLineEdit*>(m_pWidget)) {
        text = pEdit->text();
    } else if (auto* pLabel = qobject_cast<QLabel*>(m_pWidget)) {
        text = pLabel->text();
    } else if (auto* pButton = qobject_cast<QAbstractButton*>(m_pWidget)) {
        text = pButton->text();
    } else if (auto* pGroup = qobject_cast<QGroupBox*>(m_pWidget)) {
        text = pGroup->title();
    } else if (m_pWidget != nullptr && m_pWidget->isWindow()) {
        text = m_pWidget->windowTitle();
    }
    return text.toStdString();
}

void CWnd::SetWindowText(const std::string& strText) {
    const QString text = QString::fromStdString(strText);
    if (auto* pEdit = qobject_cast<QLineEdit*>(m_pWidget)) {
        pEdit->setText(text);
    } else if (auto* pLabel = qobject_cast<QLabel*>(m_pWidget)) {
        pLabel->setText(text);
    } else if (auto* pButton = qobject_cast<QAbstractButton*>(m_pWidget)) {
        pButton->setText(text);
    } else if (auto* pGroup = qobject_cast<QGroupBox*>(m_pWidget)) {
        pGroup->setTitle(text);
    } else if (m_pWidget != nullptr && m_pWidget->isWindow()) {
        m_pWidget->setWindowTitle(text);
    }
}

bool CWnd::ShowWindow(int nCmdShow) {
    const bool bWasVisible = IsWindowVisible();
    if (m_pWidget != nullptr) {
        // What goes leaves the screen showing the state its controls hold, not an older one;
        // what appears paints that state anyway, as the controls read it when they paint.
        if (nCmdShow == SW_HIDE) {
            AfxPaintPendingUpdates();
        }
        m_pWidget->setVisible(nCmdShow != SW_HIDE);
        // A handler may run on for long; let the change reach the screen now.
        AfxPumpPaintMessages();
    }
    return bWasVisible;
}

bool CWnd::IsWindowVisible() const {
    return m_pWidget != nullptr && m_pWidget->isVisible();
}

void CWnd::SetFocus() {
    if (m_pWidget != nullptr) {
        m_pWidget->setFocus(Qt::OtherFocusReason);
    }
}

int CWnd::MessageBox(const std::string& strText, const std::string& strCaption, unsigned nType) {
    return ShowMessageBox({m_pWidget, strText, strCaption, nType});
}

bool CWnd::UpdateData(bool bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    ++m_nExchangeDepth;
    bool bDone = true;
    try {
        DoDataExchange(&dx);
    } catch (const CDataExchangeFailure&) {
        bDone = false;
    } catch (...) {
        --m_nExchangeDepth;
        throw;
    }
    --m_nExchangeDepth;
    return bDone;
}

void CWnd::DoDataExchange(CDataExchange*) {}

bool CWnd::OnWndMsg(const AfxMessage&) {
    return false;
}

void CWnd::AddChild(std::unique_ptr<CWnd> pChild) {
    m_children.push_back(std::move(pChild));
}

void CWnd::DestroyChildren() {
    m_children.clear();
}

LRESULT CWnd::SendMessage(UINT nMessage, WPARAM wParam, LPARAM lParam) {
    LRESULT lResult = 0;
    AfxMessage message{nMessage, 0, 0, wParam, lParam, &lResult};
    if (nMessage == WM_COMMAND) {
        message.nId = static_cast<int16_t>(wParam & 0xFFFF);
        message.nCode = static_cast<uint16_t>(wParam >> 16);
    }
    // Handlers may send messages of their own; each Default() answers its own message.
    struct CCurrentMessage {
        CWnd& wnd;
        const AfxMessage* pPrevious;
        ~CCurrentMessage() { wnd.m_pCurrentMessage = pPrevious; }
    } current{*this, std::exchange(m_pCurrentMessage, &message)};
    if (!OnWndMsg(message)) {
        lResult = DefWindowProc(nMessage, wParam, lParam);
    }
    return lResult;
}

LRESULT CWnd::Default() {
    if (m_pCurrentMessage == nullptr) {
        return 0;
    }
    const AfxMessage& message = *m_pCurrentMessage;
    return DefWindowProc(message.nMessage, message.wParam, message.lParam);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) {
    return 0;
}

CMenu* CWnd::GetSystemMenu(bool bRevert) {
    if (bRevert || m_pWidget == nullptr || !m_pWidget->isWindow()) {
        m_pSystemMenu.reset();
        return nullptr;
    }
    if (m_pSystemMenu == nullptr) {
        m_pSystemMenu = std::make_unique<CMenu>();
        AppendDialogSystemEntries(*m_pSystemMenu);
    }
    return m_pSystemMenu.get();
}

HICON CWnd::SetIcon(HICON hIcon, bool bBigIcon) {
    const HICON hPrevious = std::exchange(bBigIcon ? m_hIconBig : m_hIconSmall, hIcon);
    if (m_pWidget != nullptr) {
        m_pWidget->setWindowIcon(
            QIconFromHandle(m_hIconBig != nullptr ? m_hIconBig : m_hIconSmall));
    }
    return hPrevious;
}

HICON CWnd::GetIcon(bool bBigIcon) const {
    return bBigIcon ? m_hIconBig : m_hIconSmall;
}

bool CWnd::IsIconic() const {
    return m_pWidget != nullptr && m_pWidget->isMinimized();
}

void CWnd::GetClientRect(CRect* pRect) const {
    *pRect = {};
    if (m_pWidget != nullptr) {
        pRect->right = m_pWidget->width();
        pRect->bottom = m_pWidget->height();
    }
}

bool IsWindowText(const std::string& strText) {
    const QByteArray bytes = QByteArray::fromStdString(strText);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}
