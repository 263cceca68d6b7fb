#include "framework/paint_dc.h"

#include <QIcon>
#include <QPainter>
#include <QWidget>

#include "framework/wnd.h"

CDC::~CDC() = default;

bool CDC::DrawIcon(int x, int y, HICON hIcon) {
    if (m_pPainter == nullptr || hIcon == nullptr) {
        return false;
    }
    const QRect place(x, y, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    QIconFromHandle(hIcon).paint(m_pPainter.get(), place);
    return true;
}

void CDC::EraseBackground() {
    if (m_pPainter == nullptr || m_pWnd == nullptr || m_pWnd->GetWidget() == nullptr) {
        return;
    }
    const QWidget& widget = *m_pWnd->GetWidget();
    m_pPainter->fillRect(widget.rect(), widget.palette().color(widget.backgroundRole()));
}

CPaintDC::CPaintDC(CWnd* pWnd) {
    m_pWnd = pWnd;
    QWidget* pWidget = pWnd != nullptr ? pWnd->GetWidget() : nullptr;
    // Qt lets a widget be painted on only from its paint event.
    if (pWidget != nullptr && pWidget->testAttribute(Qt::WA_WState_InPaintEvent)) {
        m_pPainter = std::make_unique<QPainter>(pWidget);
    }
}

CPaintDC::~CPaintDC() = default;
