#include "framework/qt/dialog_units.h"

#include <QFont>
#include <QFontMetricsF>
#include <cmath>

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {width / 52, metrics.height()};
}

namespace {
int Scale(int nValue, double unit, int nDivisor) {
    const double scaled = nValue * unit / nDivisor;
    return static_cast<int>(scaled >= 0 ? std::floor(scaled + 0.5) : -std::floor(-scaled + 0.5));
}
}  // namespace

PixelRect DialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits units) {
    return {Scale(x, units.cx, 4), Scale(y, units.cy, 8), Scale(cx, units.cx, 4),
            Scale(cy, units.cy, 8)};
}
