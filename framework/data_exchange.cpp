#include "framework/data_exchange.h"

#include <QLineEdit>
#include <cstdlib>

#include "framework/controls.h"
#include "framework/win_app.h"
#include "framework/wnd.h"

CWnd* CDataExchange::PrepareCtrl(int nIdc) {
    m_pLastControl = m_pDlgWnd->GetDlgItem(nIdc);
    if (m_pLastControl == nullptr) {
        // A template that lacks a control its exchange names is a fault of the program.
        std::abort();
    }
    return m_pLastControl;
}

void CDataExchange::Fail() {
    if (m_pLastControl != nullptr) {
        m_pLastControl->SetFocus();
        if (auto* pEdit = qobject_cast<QLineEdit*>(m_pLastControl->GetWidget())) {
            pEdit->selectAll();
        }
    }
    throw CDataExchangeFailure{};
}

void DDX_Text(CDataExchange* pDX, int nIdc, std::string& value) {
    CWnd* pWnd = pDX->PrepareCtrl(nIdc);
    if (pDX->m_bSaveAndValidate) {
        value = pWnd->GetWindowText();
    } else if (pWnd->GetWindowText() != value) {
        pWnd->SetWindowText(value);
    }
}

void DDX_Text(CDataExchange* pDX, int nIdc, uint32_t& value) {
    CWnd* pWnd = pDX->PrepareCtrl(nIdc);
    if (pDX->m_bSaveAndValidate) {
        const std::optional<uint32_t> parsed = ParseUnsignedDecimal(pWnd->GetWindowText());
        if (!parsed) {
            AfxMessageBox(UNSIGNED_NUMBER_REFUSAL, MB_ICONEXCLAMATION);
            pDX->Fail();
        }
        value = *parsed;
    } else {
        const std::string strText = std::to_string(value);
        if (pWnd->GetWindowText() != strText) {
            pWnd->SetWindowText(strText);
        }
    }
}

void DDX_Check(CDataExchange* pDX, int nIdc, bool& value) {
    auto* pButton = dynamic_cast<CButton*>(pDX->PrepareCtrl(nIdc));
    if (pButton == nullptr) {
        std::abort();
    }
    if (pDX->m_bSaveAndValidate) {
        value = pButton->GetCheck() == BST_CHECKED;
    } else {
        pButton->SetCheck(value ? BST_CHECKED : BST_UNCHECKED);
    }
}

void DDX_CBIndex(CDataExchange* pDX, int nIdc, int& value) {
    auto* pCombo = dynamic_cast<CComboBox*>(pDX->PrepareCtrl(nIdc));
    if (pCombo == nullptr) {
        std::abort();
    }
    if (pDX->m_bSaveAndValidate) {
        value = pCombo->GetCurSel();
    } else if (pCombo->GetCurSel() != value) {
        pCombo->SetCurSel(value);
    }
}
