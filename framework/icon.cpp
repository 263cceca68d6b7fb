#include "framework/icon.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <map>

#include "res/icon_resources.h"

struct AfxIcon {
    QIcon icon;
};

HICON AfxLoadIcon(int nIdResource) {
    // Shared and never released, as the resources they come from; kept past the end of main,
    // where no pixmap may be destroyed any more.
    static auto* s_pLoaded = new std::map<int, AfxIcon>();
    if (auto found = s_pLoaded->find(nIdResource); found != s_pLoaded->end()) {
        return &found->second;
    }
    const IconGroup* pGroup = FindIconGroup(nIdResource);
    if (pGroup == nullptr) {
        return nullptr;
    }
    QIcon icon;
    for (const IconImage& image : pGroup->images) {
        QImage picture;
        if (picture.loadFromData(image.png.data(), static_cast<int>(image.png.size()), "PNG")) {
            icon.addPixmap(QPixmap::fromImage(picture));
        }
    }
    if (icon.isNull()) {
        return nullptr;
    }
    return &s_pLoaded->emplace(nIdResource, AfxIcon{icon}).first->second;
}

QIcon QIconFromHandle(HICON hIcon) {
    return hIcon != nullptr ? hIcon->icon : QIcon();
}

int GetSystemMetrics(int nIndex) {
    QStyle* pStyle = QApplication::style();
    switch (nIndex) {
        case SM_CXICON:
        case SM_CYICON:
            return pStyle != nullptr ? pStyle->pixelMetric(QStyle::PM_LargeIconSize) : 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return pStyle != nullptr ? pStyle->pixelMetric(QStyle::PM_SmallIconSize) : 16;
        default:
            return 0;
    }
}
