#include "framework/control_description.h"

#include <QWidget>

#include "framework/wnd.h"

void DescribeControl(CWnd* pControl, const std::string& strDescription) {
    if (pControl == nullptr || pControl->GetWidget() == nullptr) {
        return;
    }
    const QString description = QString::fromStdString(strDescription);
    pControl->GetWidget()->setAccessibleName(description);
    pControl->GetWidget()->setToolTip(description);
}
