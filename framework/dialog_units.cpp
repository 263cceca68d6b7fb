#include "framework/dialog_units.h"

#include <QFont>
#include <QFontMetrics>

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int nWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(nWidth / 26 + 1) / 2, metrics.height()};
}

namespace {
int Scale(int nValue, int nUnit, int nDivisor) {
    const long long nProduct = static_cast<long long>(nValue) * nUnit;
    const long long nHalf = nDivisor / 2;
    return static_cast<int>(nProduct >= 0 ? (nProduct + nHalf) / nDivisor
                                          : -((-nProduct + nHalf) / nDivisor));
}
}  // namespace

PixelRect DialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits units) {
    return {Scale(x, units.cx, 4), Scale(y, units.cy, 8), Scale(cx, units.cx, 4),
            Scale(cy, units.cy, 8)};
}
