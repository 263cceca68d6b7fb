// The application object: its title, its main window and its counted wait cursor.
#pragma once

#include <string>

#include "framework/message_box.h"

class CWnd;

class CWinApp {
public:
    // With no name the title is the program file's name without its extension, set by the
    // entry point.
    explicit CWinApp(const char* pszAppName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Called once the window system is up; the program ends when it returns false.
    virtual bool InitInstance();

    const std::string& GetTitle() const { return m_strTitle; }
    void SetTitleFromProgramPath(const std::string& strProgramPath);

    // The wait cursor shows while the begins outnumber the ends.
    void BeginWaitCursor();
    void EndWaitCursor();
    int GetWaitCursorCount() const { return m_nWaitCursorCount; }

    // Owner of the boxes and dialogs opened without one.
    CWnd* m_pMainWnd = nullptr;

private:
    std::string m_strTitle;
    bool m_bNamed = false;
    int m_nWaitCursorCount = 0;
};

CWinApp* AfxGetApp();

// The program found standard output closed at its start, and put a stream on it that leads
// nowhere: what the framework itself prints there (the usage, the version) is then lost, and
// said so, rather than reported as printed.
void AfxSetStandardOutputLost(bool bLost);
bool AfxIsStandardOutputLost();

// "vantor" for "/usr/bin/vantor"; "tool.v2" for "tool.v2.bin".
std::string ProgramTitle(const std::string& strProgramPath);

// A box owned by the main window and captioned with the application's title.
int AfxMessageBox(const std::string& strText, unsigned nType = MB_OK);
