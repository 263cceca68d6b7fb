// The application: one modal dialog, whose end is the program's end.
#pragma once

#include "framework/win_app.h"

class CTestFileApp : public CWinApp {
public:
    CTestFileApp();

    bool InitInstance() override;
};

extern CTestFileApp theApp;
