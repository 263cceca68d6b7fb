#include "framework/qt/static_control.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>

#include "framework/icon.h"
#include "res/resource.h"

bool IsIconStatic(const ControlTemplate& control) {
    return control.controlClass == ControlClass::Static &&
           (control.dwStyle & SS_TYPEMASK) == SS_ICON;
}

bool IsBoxLabel(const ControlTemplate& control) {
    return control.controlClass == ControlClass::Static && control.nId == IDC_STATIC &&
           !IsIconStatic(control) && (control.dwStyle & SS_NOPREFIX) == 0;
}

QWidget* CreateStaticWidget(const ControlTemplate& control, QWidget& parent) {
    auto* pLabel = new QLabel(&parent);
    pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (!IsIconStatic(control)) {
        pLabel->setTextFormat(Qt::PlainText);
        pLabel->setText(QString::fromUtf8(control.pszText));
        return pLabel;
    }
    const QIcon icon = QIconFromHandle(AfxLoadIcon(control.nImageId));
    if (!icon.isNull()) {
        const int cx = GetSystemMetrics(SM_CXICON);
        const int cy = GetSystemMetrics(SM_CYICON);
        pLabel->setPixmap(icon.pixmap(QSize(cx, cy), qGuiApp->devicePixelRatio()));
    }
    return pLabel;
}
