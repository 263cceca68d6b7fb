// The up-down control: two arrow buttons at the right edge of its buddy edit box, which step
// the number in the box by one within a range, stopping at its ends. The Up and Down keys in
// the box step it too. Each new number is written into the box in plain decimal, and the box
// reports that as an ordinary change of its text. Screen readers meet it as a spin button
// whose value is the box's number.
#pragma once

#include <QWidget>

#include "framework/qt/accessible_value.h"

class QLineEdit;
class QToolButton;

class CUpDownWidget final : public QWidget {
    Q_OBJECT

public:
    CUpDownWidget(QLineEdit* pBuddy, QWidget* pParent);

    void SetRange(int nLower, int nUpper);
    int Lower() const { return m_nLower; }
    int Upper() const { return m_nUpper; }

    // One step up (+1) or down (-1), as a click on an arrow does.
    void Step(int nDelta);

    // The number a step starts from: the box's, within the range; the last one read or
    // written while the box holds none.
    int Position() const;
    void SetPosition(int nPos);  // kept within the range, and written into the box

    // The position as screen readers read and set it.
    AccessibleNumber Number() const;
    void SetNumber(int nValue) { SetPosition(nValue); }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    QLineEdit* m_pBuddy;
    QToolButton* m_pUp;
    QToolButton* m_pDown;
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;  // the last number read or written, for a box that holds no number
};
