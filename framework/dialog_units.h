// Dialog units: a quarter of the dialog font's average character width across, an eighth of
// its height down, so that a template fits its text in any font.
#pragma once

class QFont;

struct DialogBaseUnits {
    int cx;  // average character width in pixels
    int cy;  // character height in pixels
};

struct PixelRect {
    int x, y, cx, cy;
    bool operator==(const PixelRect&) const = default;
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// x·cx/4 and y·cy/8, rounded to the nearest pixel.
PixelRect DialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits units);
