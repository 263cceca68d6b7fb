// The progress bar's widget: a bordered box filled smoothly from the left. It paints itself
// with plain fills, as it is repainted many times during a long run and the style's own bar
// (gradients, moving stripes) costs a millisecond a paint.
#pragma once

#include <QProgressBar>

class CProgressBarWidget final : public QProgressBar {
public:
    explicit CProgressBarWidget(QWidget* pParent);

    // Range and value at once, with one queued repaint: QProgressBar would repaint at once
    // on each change, and on X11 each immediate repaint waits on the display server.
    void ShowState(int nLower, int nUpper, int nValue);

protected:
    bool event(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
};
