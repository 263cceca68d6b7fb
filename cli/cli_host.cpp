#include "cli/cli_host.h"

#include "cli/interruption.h"
#include "cli/report.h"

void PrintErrorLine(CProgressLine& progress, const std::string& strFile, const std::string& strText,
                    std::FILE* pStream) {
    progress.Break();
    std::fprintf(pStream, "vantor-cli: %s: %s\n", ShownName(strFile).c_str(), strText.c_str());
    std::fflush(pStream);
}

bool CCliHost::AskYesNo(const std::string&) {
    if (m_bForce) {
        return true;
    }
    ShowErrorBox(REFUSED_OVERWRITE_TEXT);
    return false;
}

void CCliHost::ShowErrorBox(const std::string& strText) {
    // A write refused for a signal is the run's end, told once by the caller, not an error.
    if (strText == INTERRUPTED_TEXT) {
        m_bInterrupted = true;
        return;
    }
    ++m_nErrors;
    PrintErrorLine(m_progress, m_strFile, strText, m_pErrors);
}
