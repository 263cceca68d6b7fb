#include "cli/cli_host.h"

#include "cli/interruption.h"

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
    ShowErrorBox(std::make_error_code(std::errc::file_exists), REFUSED_OVERWRITE_TEXT);
    return false;
}

void CCliHost::ShowErrorBox(std::error_code error, const std::string& strText) {
    // A write refused for a signal is the run's end, told once by the caller, not an error.
    if (error == InterruptedError()) {
        m_bInterrupted = true;
        return;
    }
    if (!m_firstError) {
        m_firstError = CliError{error, strText};
    }
    if (strText == m_strLastLine) {
        return;
    }
    m_strLastLine = strText;
    ++m_nErrors;
    PrintErrorLine(m_progress, m_strFile, strText, m_pErrors);
}
