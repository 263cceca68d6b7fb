// Where a dialog opens: centred, frame included, on the screen that holds the pointer, or over
// its owner.
#pragma once

#include <QRect>

class QWidget;

// The frame's place for a frame of this size centred over `over` and kept inside `area`
// (its top-left corner first, should it not fit at all).
QRect CentredFrame(QSize frameSize, const QRect& over, const QRect& area);

// Centres a top-level window before it is shown: over the owner's frame when there is one,
// otherwise on the available area of the screen under the pointer. The window manager's frame
// is not known until it has framed the window, so the window is placed once more, frame
// included, when it is first shown.
void CentreWindow(QWidget& window, const QWidget* pOwner = nullptr);
