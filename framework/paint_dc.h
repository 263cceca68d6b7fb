// Painting a window: the device a paint handler draws on.
#pragma once

#include <memory>

#include "framework/icon.h"

class CWnd;
class QPainter;

class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // The icon at its desktop size (SM_CXICON by SM_CYICON), its top-left corner at x, y;
    // false when there is no icon or nothing to paint on.
    bool DrawIcon(int x, int y, HICON hIcon);
    // The window's background colour over all of the device.
    void EraseBackground();

    QPainter* GetPainter() const { return m_pPainter.get(); }

protected:
    std::unique_ptr<QPainter> m_pPainter;
    const CWnd* m_pWnd = nullptr;
};

// Between construction and destruction, the paint of pWnd. It paints only while the window
// system has asked the window to paint; anywhere else it draws nothing.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
};

using HDC = CDC*;
