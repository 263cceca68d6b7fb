// The progress bar's widget: a bordered box filled smoothly from the left. It keeps no range
// or position of its own: it paints the state its control holds, read at each paint. It paints
// itself with plain fills, as it is repainted many times during a long run and the style's own
// bar (gradients, moving stripes) costs a millisecond a paint.
#pragma once

#include <QWidget>
#include <functional>

#include "framework/qt/accessible_value.h"
#include "framework/qt/progress_state.h"

class CProgressBarWidget final : public QWidget {
    Q_OBJECT

public:
    using StateSource = std::function<ProgressState()>;

    CProgressBarWidget(StateSource source, QWidget* pParent);

    // The state it paints: its control's, or an empty bar once the control has gone.
    ProgressState State() const;
    void ForgetSource() { m_source = nullptr; }

    // The position as screen readers read it; a bar shows, nobody sets it.
    AccessibleNumber Number() const;
    void SetNumber(int) {}

    // The control's state has changed: what it changes on screen is asked to be repainted,
    // taken whenever the event loop next paints. A run's steps come far faster than that and
    // most move the fill by no pixel, so a step asks for nothing, or for the strip the fill
    // grew by: a strip apart from the last one lets the window system's copy of the window be
    // drawn into without waiting for the server to finish reading the strip before.
    void OnStateChanged();

    // Tells screen readers of the position; far less often than the steps come.
    void NotifyNumber();

protected:
    bool event(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QRect Inside() const;
    int FillWidth(const ProgressState& state) const;  // in pixels, within Inside()

    StateSource m_source;
    // The fill's width once the repaints asked for are taken; -1 where the whole bar is owed.
    int m_nOwedWidth = -1;
};
