#include "framework/dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <new>
#include <vector>

#include "framework/controls.h"
#include "framework/dialog_builder.h"
#include "framework/paint_dc.h"
#include "framework/qt/event_pump.h"
#include "framework/qt/nested_loop.h"
#include "framework/qt/window_placement.h"
#include "framework/win_app.h"
#include "framework/window_menu.h"
#include "res/dialog_init_data.h"
#include "res/dialog_resources.h"

namespace {

// Whether a key press asks for the context menu of the focused control.
bool IsContextMenuKey(int nKey, Qt::KeyboardModifiers modifiers) {
    modifiers &= ~Qt::KeypadModifier;
    return (nKey == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
           (nKey == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

}  // namespace

// The Qt window of a CDialog: Esc and the close button become IDCANCEL. Beyond its controls
// it hears the requests for its window menu (a right-click on its background, or the menu key
// or Shift+F10 where the focused control has no menu of its own) and its paint, which passes
// through the dialog's message map. Alt+Space is left to the window manager, which opens its
// own menu with it.
class CDialogWindow final : public QDialog {
public:
    CDialogWindow(CDialog& dialog, QWidget* pOwner) : QDialog(pOwner), m_dialog(dialog) {}

    void reject() override { m_dialog.OnCommandNotification(BN_CLICKED, IDCANCEL); }
    void EndModal(int nResult) { QDialog::done(nResult); }

protected:
    void closeEvent(QCloseEvent* pEvent) override {
        pEvent->ignore();
        m_dialog.OnWindowCloseRequest();
    }

    void paintEvent(QPaintEvent* pEvent) override {
        if (!m_dialog.OnPaintEvent()) {
            QDialog::paintEvent(pEvent);
        }
    }

    // Whatever reaches the window itself: its background, or a control with no menu.
    void contextMenuEvent(QContextMenuEvent* pEvent) override {
        QPoint place = pEvent->globalPos();
        if (pEvent->reason() == QContextMenuEvent::Keyboard) {
            const QWidget* pFocus = focusWidget();
            place = pFocus != nullptr ? pFocus->mapToGlobal(QPoint(0, pFocus->height()))
                                      : mapToGlobal(QPoint(0, 0));
        }
        m_dialog.OnWindowMenuRequest(place);
    }

    // Keys the focused control did not take come here.
    void keyPressEvent(QKeyEvent* pEvent) override {
        if (!IsContextMenuKey(pEvent->key(), pEvent->modifiers())) {
            QDialog::keyPressEvent(pEvent);
            return;
        }
        // Offered to the focused control first; one without a menu of its own passes it on
        // to the window.
        QWidget* pTarget = focusWidget() != nullptr ? focusWidget() : this;
        const QPoint centre = pTarget->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, centre,
                                  pTarget->mapToGlobal(centre));
        QApplication::sendEvent(pTarget, &request);
    }

private:
    CDialog& m_dialog;
};

CDialog::CDialog(int nIdTemplate, CWnd* pParentWnd)
    : m_nIdTemplate(nIdTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

intptr_t CDialog::DoModal() {
    const DialogTemplate* pTemplate = FindDialogTemplate(m_nIdTemplate);
    if (pTemplate == nullptr) {
        return -1;
    }
    CWnd* pOwner = m_pParentWnd;
    if (pOwner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != this) {
        pOwner = AfxGetApp()->m_pMainWnd;
    }
    CDialogWindow window(*this, pOwner != nullptr ? pOwner->GetWidget() : nullptr);
    m_pWindow = &window;
    Attach(&window, m_nIdTemplate);
    std::vector<std::unique_ptr<CWnd>> controls = BuildDialogWindow(
        window, *pTemplate, [this](uint16_t nCode, int nId) { OnCommandNotification(nCode, nId); });
    for (std::unique_ptr<CWnd>& pControl : controls) {
        AddChild(std::move(pControl));
    }

    bool bFocusFirst = true;
    Dispatch([&] { bFocusFirst = OnInitDialog(); });
    if (bFocusFirst) {
        FocusFirstTabStop(*pTemplate);
    }
    CentreWindow(window, pOwner != nullptr ? pOwner->GetWidget() : nullptr);
    const int nResult = RunNestedLoop(window);

    DestroyChildren();
    Attach(nullptr, 0);
    m_pWindow = nullptr;
    m_bCloseDeferred = false;
    return nResult;
}

void CDialog::EndDialog(int nResult) {
    if (m_pWindow != nullptr) {
        m_pWindow->EndModal(nResult);
    }
}

void CDialog::OnCommandNotification(uint16_t nCode, int nId) {
    if (IsExchanging()) {
        return;  // the exchange's own writes never re-enter a handler
    }
    // The control's id is the low word of wParam, the notification the high one.
    const WPARAM wParam = (WPARAM{nCode} << 16) | static_cast<uint16_t>(nId);
    Dispatch([&] { SendMessage(WM_COMMAND, wParam, 0); });
}

bool CDialog::OnInitDialog() {
    ApplyInitData();
    UpdateData(false);
    return true;
}

void CDialog::OnOK() {
    if (UpdateData(true)) {
        EndDialog(IDOK);
    }
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

bool CDialog::OnWndMsg(const AfxMessage& message) {
    if (message.nMessage != WM_COMMAND || message.nCode != BN_CLICKED) {
        return false;
    }
    if (message.nId == IDOK) {
        OnOK();
        return true;
    }
    if (message.nId == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

template <class Handler>
void CDialog::Dispatch(Handler handler) {
    {
        CHandlerScope scope;
        ++m_nOwnHandlers;
        struct CCountEnd {
            int& nCount;
            ~CCountEnd() { --nCount; }
        } countEnd{m_nOwnHandlers};
        try {
            handler();
        } catch (const std::bad_alloc&) {
            AfxMessageBox(OUT_OF_MEMORY_TEXT, MB_ICONSTOP);
        }
    }
    if (m_bCloseDeferred && m_nOwnHandlers == 0 && m_pWindow != nullptr) {
        // A close request that came while a handler ran is acted on once it has returned.
        m_bCloseDeferred = false;
        QTimer::singleShot(0, m_pWindow, [this] { OnWindowCloseRequest(); });
    }
}

void CDialog::OnWindowCloseRequest() {
    // Only this dialog's own handlers hold its close back: a dialog opened from another's
    // handler (the About box from the window menu) still closes when asked.
    if (m_nOwnHandlers > 0) {
        m_bCloseDeferred = true;
        return;
    }
    OnCommandNotification(BN_CLICKED, IDCANCEL);
}

void CDialog::ApplyInitData() {
    ForEachDialogInitRecord(FindDialogInitData(m_nIdTemplate), [&](const DialogInitRecord& record) {
        if (record.nMessage == DLGINIT_COMBO_ADDSTRING) {
            if (auto* pCombo = GetDlgItemAs<CComboBox>(record.nControlId)) {
                pCombo->AddString(std::string(record.Text()));
            }
        }
    });
}

void CDialog::FocusFirstTabStop(const DialogTemplate& dialogTemplate) {
    for (const ControlTemplate& control : dialogTemplate.controls) {
        CWnd* pControl = GetDlgItem(control.nId);
        if ((control.dwStyle & WS_TABSTOP) == 0 || pControl == nullptr ||
            pControl->GetWidget()->isHidden() || !pControl->GetWidget()->isEnabled()) {
            continue;
        }
        pControl->GetWidget()->setFocus(Qt::TabFocusReason);
        if (auto* pEdit = qobject_cast<QLineEdit*>(pControl->GetWidget())) {
            pEdit->selectAll();
        }
        return;
    }
}

LRESULT CDialog::DefWindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam) {
    switch (nMessage) {
        case WM_SYSCOMMAND:
            if ((wParam & SC_COMMAND_MASK) == SC_CLOSE) {
                OnWindowCloseRequest();
            }
            return 0;
        case WM_PAINT:
            m_bDefaultPaint = true;
            return 0;
        case WM_ICONERASEBKGND:
            if (auto* pDC = reinterpret_cast<CDC*>(wParam)) {
                pDC->EraseBackground();
            }
            return 1;
        default:
            return CWnd::DefWindowProc(nMessage, wParam, lParam);
    }
}

bool CDialog::OnPaintEvent() {
    m_bDefaultPaint = false;
    SendMessage(WM_PAINT);
    return !m_bDefaultPaint;
}

void CDialog::OnWindowMenuRequest(const QPoint& globalPos) {
    CMenu* pMenu = GetSystemMenu(false);
    if (pMenu == nullptr || m_pWindow == nullptr) {
        return;
    }
    const UINT nCommand = TrackWindowMenu(*pMenu, m_pWindow, globalPos);
    if (nCommand != 0) {
        Dispatch([&] { SendMessage(WM_SYSCOMMAND, nCommand, 0); });
    }
}
