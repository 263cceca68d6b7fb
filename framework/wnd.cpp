#include "framework/wnd.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <utility>

#include "framework/data_exchange.h"
#include "framework/event_pump.h"

CWnd::~CWnd() = default;

void CWnd::Attach(QWidget* pWidget, int nId) {
    m_pWidget = pWidget;
    m_nId = nId;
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
        // Whatever appears or goes shows the state its controls hold, not an older one.
        AfxFlushDeferredPaints();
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
