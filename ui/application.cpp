#include "ui/application.h"

#include "platform/posix_file_system.h"
#include "platform/standard_streams.h"
#include "ui/main_dialog.h"

namespace {

// The first of the program's own initialisers (101 is the earliest priority not reserved), so
// that no file opened from here on becomes a closed standard stream. Built into the program
// itself, not a library, so the linker keeps it.
[[gnu::constructor(101), gnu::used]] void OpenStandardStreamsFirst() {
    AfxSetStandardOutputLost((OpenClosedStandardStreams() & STANDARD_OUTPUT_CLOSED) != 0);
}

}  // namespace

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
