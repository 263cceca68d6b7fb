// The About box: the icon, the name and version, and "OK".
#pragma once

#include "framework/dialog.h"

class CAboutDlg : public CDialog {
public:
    // No parent: the framework makes the main window its owner.
    CAboutDlg();

protected:
    void DoDataExchange(CDataExchange* pDX) override;  // nothing to exchange
};
