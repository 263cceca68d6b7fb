#include "ui/test_file_app.h"

#include "platform/posix_file_system.h"
#include "ui/test_file_dlg.h"

CTestFileApp theApp;

CTestFileApp::CTestFileApp() : CWinApp(nullptr) {}

bool CTestFileApp::InitInstance() {
    // The platform needs no 3D-control set-up. A write past a file-size limit must fail with
    // its error box, not kill the program.
    IgnoreFileSizeSignal();

    CTestFileDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
