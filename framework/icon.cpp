#include "framework/icon.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <map>

#include "res/icon_resources.h"

struct AfxIcon {
    const IconGroup* pGroup;
    mutable QIcon icon;  // made on first use: pixmaps need the application object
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
    return &s_pLoaded->emplace(nIdResource, AfxIcon{pGroup, QIcon()}).first->second;
}

QIcon QIconFromHandle(HICON hIcon) {
    if (hIcon == nullptr) {
        return QIcon();
    }
    if (hIcon->icon.isNull()) {
        for (const IconImage& image : hIcon->pGroup->images) {
            QImage picture;
            if (picture.loadFromData(image.png.data(), static_cast<int>(image.png.size()), "PNG")) {
                hIcon->icon.addPixmap(QPixmap::fromImage(picture));
            }
        }
    }
    return hIcon->icon;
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
