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

    // The control's state has changed: one repaint is asked for, taken whenever the event
    // loop next paints. A run's steps come far faster than it does; each costs a test here.
    void OnStateChanged();

protected:
    bool event(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    StateSource m_source;
    bool m_bRepaintAsked = false;
};
