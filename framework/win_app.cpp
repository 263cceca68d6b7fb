#include "framework/win_app.h"

#include <QApplication>
#include <QCursor>

#include "framework/wnd.h"

namespace {
CWinApp* g_pApp = nullptr;
}

CWinApp::CWinApp(const char* pszAppName) {
    if (pszAppName != nullptr) {
        m_strTitle = pszAppName;
        m_bNamed = true;
    }
    g_pApp = this;
}

CWinApp::~CWinApp() {
    if (g_pApp == this) {
        g_pApp = nullptr;
    }
}

bool CWinApp::InitInstance() {
    return true;
}

void CWinApp::SetTitleFromProgramPath(const std::string& strProgramPath) {
    if (!m_bNamed) {
        m_strTitle = ProgramTitle(strProgramPath);
    }
}

void CWinApp::BeginWaitCursor() {
    if (m_nWaitCursorCount++ == 0) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

void CWinApp::EndWaitCursor() {
    if (m_nWaitCursorCount > 0 && --m_nWaitCursorCount == 0) {
        QApplication::restoreOverrideCursor();
    }
}

CWinApp* AfxGetApp() {
    return g_pApp;
}

namespace {
bool g_bStandardOutputLost = false;
}  // namespace

void AfxSetStandardOutputLost(bool bLost) {
    g_bStandardOutputLost = bLost;
}

bool AfxIsStandardOutputLost() {
    return g_bStandardOutputLost;
}

std::string ProgramTitle(const std::string& strProgramPath) {
    const std::size_t nSlash = strProgramPath.find_last_of('/');
    std::string strName =
        nSlash == std::string::npos ? strProgramPath : strProgramPath.substr(nSlash + 1);
    const std::size_t nDot = strName.find_last_of('.');
    if (nDot != std::string::npos && nDot > 0) {
        strName.erase(nDot);
    }
    return strName;
}

int AfxMessageBox(const std::string& strText, unsigned nType) {
    CWinApp* pApp = AfxGetApp();
    QWidget* pOwner =
        pApp != nullptr && pApp->m_pMainWnd != nullptr ? pApp->m_pMainWnd->GetWidget() : nullptr;
    return ShowMessageBox(
        {pOwner, strText, pApp != nullptr ? pApp->GetTitle() : std::string(), nType});
}
