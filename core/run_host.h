// What the creation run needs of the window that starts it.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

class IRunHost {
public:
    virtual ~IRunHost() = default;

    // A modal question with Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& strQuestion) = 0;

    // A modal box captioned "Error" with the information icon and one OK button, showing
    // strText. error is what failed, for hosts that tell errors apart (empty where no code names
    // it), so that none has to read it out of the text.
    virtual void ShowErrorBox(std::error_code error, const std::string& strText) = 0;

    // The application's wait cursor; begins and ends nest by count.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;

    // The progress bar. Range and position stay in the bar from one run to the next; a step
    // past the upper bound starts again at the lower one.
    virtual void ShowProgress(bool bShow) = 0;
    virtual void SetProgressRange32(uint32_t nLower, uint32_t nUpper) = 0;
    virtual void SetProgressPos(uint32_t nPos) = 0;
    virtual void SetProgressStep(uint32_t nStep) = 0;
    virtual void StepProgress() = 0;
};

// Holds the wait cursor for a scope, so that every way out of it, an exception included,
// ends the cursor.
class CWaitCursorGuard {
public:
    explicit CWaitCursorGuard(IRunHost& host) : m_host(host) { m_host.BeginWaitCursor(); }
    ~CWaitCursorGuard() { m_host.EndWaitCursor(); }
    CWaitCursorGuard(const CWaitCursorGuard&) = delete;
    CWaitCursorGuard& operator=(const CWaitCursorGuard&) = delete;

private:
    IRunHost& m_host;
};
