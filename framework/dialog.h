// Modal dialogs built from a template.
#pragma once

#include <cstdint>

#include "framework/wnd.h"

inline constexpr char OUT_OF_MEMORY_TEXT[] = "Out of memory.";

class CDialogWindow;
class QPoint;
struct DialogTemplate;

class CDialog : public CWnd {
public:
    explicit CDialog(int nIdTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window, calls OnInitDialog, and dispatches until EndDialog; returns the
    // result given there, or -1 when the template does not exist.
    virtual intptr_t DoModal();
    void EndDialog(int nResult);

    // A user action on one of the controls, sent as a WM_COMMAND unless an exchange is
    // running; memory exhaustion inside is reported here.
    void OnCommandNotification(uint16_t nCode, int nId);

protected:
    // Applies the template's initial data, then writes the members into the controls. True
    // puts the focus on the first tab stop.
    virtual bool OnInitDialog();
    virtual void OnOK();      // reads the form and ends with IDOK
    virtual void OnCancel();  // ends with IDCANCEL

    // IDOK and IDCANCEL reach OnOK and OnCancel here; derived maps come first.
    bool OnWndMsg(const AfxMessage& message) override;

    // The system's handling of a dialog: the close command ends it as the caption's close
    // button does (IDCANCEL); the window paints itself as usual.
    LRESULT DefWindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam) override;

private:
    friend class CDialogWindow;
    bool OnPaintEvent();  // false: the window paints as usual
    void OnWindowMenuRequest(const QPoint& globalPos);
    template <class Handler>
    void Dispatch(Handler handler);
    void ApplyInitData();
    void FocusFirstTabStop(const DialogTemplate& dialogTemplate);
    void OnWindowCloseRequest();  // the window manager's close button, or Alt+F4

    int m_nIdTemplate;
    CWnd* m_pParentWnd;
    CDialogWindow* m_pWindow = nullptr;
    bool m_bCloseDeferred = false;
    int m_nOwnHandlers = 0;  // this dialog's handlers running, nested ones included
    bool m_bDefaultPaint = false;
};
