// Dialog units: a quarter of the dialog font's average character width across, an eighth of
// its height down, so that a template fits its text in any font.
#pragma once

class QFont;

struct DialogBaseUnits {
    double cx;  // average character width in pixels
    double cy;  // character height in pixels
};

struct PixelRect {
    int x, y, cx, cy;
    bool operator==(const PixelRect&) const = default;
};

// The average advance of the 52 letters A-Z and a-z, and the font's height. Kept to the
// fraction: rounded to whole pixels, a 7.4-pixel average would shrink every dialog by 5%.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// x·cx/4 and y·cy/8, rounded to the nearest pixel.
PixelRect DialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits units);
