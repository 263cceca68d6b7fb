#include "framework/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <algorithm>

#include "framework/qt/event_pump.h"
#include "framework/qt/progress_bar_widget.h"
#include "framework/qt/up_down_widget.h"

int CButton::GetCheck() const {
    auto* pButton = qobject_cast<QAbstractButton*>(GetWidget());
    return pButton != nullptr && pButton->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int nCheck) {
    if (auto* pButton = qobject_cast<QAbstractButton*>(GetWidget())) {
        pButton->setChecked(nCheck == BST_CHECKED);
    }
}

namespace {
QComboBox* ComboOf(const CWnd& wnd) {
    return qobject_cast<QComboBox*>(wnd.GetWidget());
}
}  // namespace

int CComboBox::AddString(const std::string& strText) {
    QComboBox* pCombo = ComboOf(*this);
    const int nSelected = pCombo->currentIndex();
    pCombo->addItem(QString::fromStdString(strText));
    // Adding the first entry selects it in Qt; a list keeps its selection as it was.
    pCombo->setCurrentIndex(nSelected);
    return pCombo->count() - 1;
}

int CComboBox::GetCount() const {
    return ComboOf(*this)->count();
}

int CComboBox::GetCurSel() const {
    return ComboOf(*this)->currentIndex();
}

void CComboBox::SetCurSel(int nSelect) {
    QComboBox* pCombo = ComboOf(*this);
    pCombo->setCurrentIndex(nSelect >= 0 && nSelect < pCombo->count() ? nSelect : -1);
}

std::string CComboBox::GetLBText(int nIndex) const {
    return ComboOf(*this)->itemText(nIndex).toStdString();
}

int NextProgressPosition(int nPos, int nStep, int nLower, int nUpper) {
    const long long nNext = static_cast<long long>(nPos) + nStep;
    if (nNext > nUpper) {
        return nLower;
    }
    if (nNext < nLower) {
        return nUpper;
    }
    return static_cast<int>(nNext);
}

void CProgressCtrl::SetRange32(int nLower, int nUpper) {
    m_nLower = nLower;
    m_nUpper = nUpper;
    m_nPos = std::clamp(m_nPos, std::min(nLower, nUpper), std::max(nLower, nUpper));
    Paint(true);
}

void CProgressCtrl::GetRange(int& nLower, int& nUpper) const {
    nLower = m_nLower;
    nUpper = m_nUpper;
}

int CProgressCtrl::SetPos(int nPos) {
    const int nPrevious = m_nPos;
    m_nPos = std::clamp(nPos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
    Paint(true);
    return nPrevious;
}

int CProgressCtrl::SetStep(int nStep) {
    const int nPrevious = m_nStep;
    m_nStep = nStep;
    return nPrevious;
}

int CProgressCtrl::StepIt() {
    const int nPrevious = m_nPos;
    m_nPos = NextProgressPosition(m_nPos, m_nStep, m_nLower, m_nUpper);
    Paint(false);
    return nPrevious;
}

CProgressBarWidget* CProgressCtrl::Bar() const {
    return qobject_cast<CProgressBarWidget*>(GetWidget());
}

CProgressCtrl::~CProgressCtrl() {
    if (CProgressBarWidget* pBar = Bar()) {
        pBar->ForgetSource();  // the widget may outlive its control for a moment
    }
}

void CProgressCtrl::Paint(bool bNow) {
    CProgressBarWidget* pBar = Bar();
    if (pBar == nullptr) {
        return;
    }
    pBar->OnStateChanged();
    if (!bNow && m_sinceLastPaint.isValid() && m_sinceLastPaint.elapsed() < PAINT_INTERVAL_MS) {
        return;
    }
    m_sinceLastPaint.start();
    pBar->NotifyNumber();
    if (pBar->isVisible()) {
        AfxPumpPaintMessages();
    }
}

CUpDownWidget* CSpinButtonCtrl::UpDown() const {
    return qobject_cast<CUpDownWidget*>(GetWidget());
}

void CSpinButtonCtrl::SetRange32(int nLower, int nUpper) {
    UpDown()->SetRange(nLower, nUpper);
}

void CSpinButtonCtrl::GetRange32(int& nLower, int& nUpper) const {
    nLower = UpDown()->Lower();
    nUpper = UpDown()->Upper();
}
