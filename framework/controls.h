// The controls that dialogs are built of, over their Qt widgets.
#pragma once

#include <QElapsedTimer>
#include <algorithm>
#include <string>

#include "framework/qt/progress_state.h"
#include "framework/wnd.h"

class CProgressBarWidget;
class CUpDownWidget;

inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

class CEdit : public CWnd {};

class CButton : public CWnd {
public:
    int GetCheck() const;
    void SetCheck(int nCheck);
};

class CComboBox : public CWnd {
public:
    int AddString(const std::string& strText);  // the new entry's index
    int GetCount() const;
    int GetCurSel() const;        // -1 when none is selected
    void SetCurSel(int nSelect);  // -1 selects none
    std::string GetLBText(int nIndex) const;
};

// Where a progress bar goes on a step: past the upper bound it starts again at the lower.
int NextProgressPosition(int nPos, int nStep, int nLower, int nUpper);

class CProgressCtrl : public CWnd {
public:
    ~CProgressCtrl() override;

    void SetRange32(int nLower, int nUpper);
    void GetRange(int& nLower, int& nUpper) const;
    int SetPos(int nPos);  // the previous position
    int GetPos() const { return m_nPos; }
    int SetStep(int nStep);  // the previous step
    int StepIt();            // the previous position

    // What its bar shows: an upper bound below the lower one shows as an empty range.
    ProgressState State() const { return {m_nLower, std::max(m_nLower, m_nUpper), m_nPos}; }

private:
    // Steps come once per block, far faster than a screen can follow: the bar is painted at
    // most every PAINT_INTERVAL_MS while a handler runs. A step in between is shown at the
    // next occasion the event loop gives (a box, a window shown or hidden, the end of the
    // handler), since the bar reads the state here whenever it paints.
    static constexpr int PAINT_INTERVAL_MS = 30;
    void Paint(bool bNow);
    CProgressBarWidget* Bar() const;

    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
    int m_nStep = 10;
    QElapsedTimer m_sinceLastPaint;
};

class CSpinButtonCtrl : public CWnd {
public:
    void SetRange32(int nLower, int nUpper);
    void GetRange32(int& nLower, int& nUpper) const;

private:
    CUpDownWidget* UpDown() const;
};
