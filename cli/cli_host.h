// The creation run's host on a terminal or in a script: error boxes become error lines, the
// overwrite question is answered by --force, and the bar is the progress line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "cli/progress_line.h"
#include "cli/report.h"
#include "core/core.h"
#include "core/run_host.h"

// "vantor-cli: FILE: TEXT", after a progress line on screen is ended.
void PrintErrorLine(CProgressLine& progress, const std::string& strFile, const std::string& strText,
                    std::FILE* pStream = stderr);

// The line for an existing file that --force was not given for.
inline constexpr char REFUSED_OVERWRITE_TEXT[] = "File exists (--force overwrites it)";

class CCliHost final : public IRunHost {
public:
    CCliHost(std::string strFile, bool bForce, CProgressLine& progress, std::FILE* pErrors = stderr)
        : m_strFile(std::move(strFile)),
          m_bForce(bForce),
          m_progress(progress),
          m_pErrors(pErrors) {}

    bool AskYesNo(const std::string& strQuestion) override;
    // One line per error: the same error again (a failed block, then the tail after it) is
    // not a second line.
    void ShowErrorBox(std::error_code error, const std::string& strText) override;
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    // The caller ends the line, with the bytes the run reports.
    void ShowProgress(bool) override {}
    void SetProgressRange32(uint32_t, uint32_t) override {}
    void SetProgressPos(uint32_t) override {}
    void SetProgressStep(uint32_t) override {}
    // Once per block, so the clock is read only every few blocks.
    void StepProgress() override {
        if (++m_qwSteps % STEPS_PER_LOOK == 0) {
            m_progress.Update(m_qwSteps * CREATE_BLOCK_SIZE);
        }
    }

    uint64_t Errors() const { return m_nErrors; }
    const std::optional<CliError>& FirstError() const { return m_firstError; }
    bool Interrupted() const { return m_bInterrupted; }

private:
    static constexpr uint64_t STEPS_PER_LOOK = 16;

    std::string m_strFile;
    bool m_bForce;
    CProgressLine& m_progress;
    std::FILE* m_pErrors;
    uint64_t m_qwSteps = 0;
    uint64_t m_nErrors = 0;
    std::optional<CliError> m_firstError;
    std::string m_strLastLine;
    bool m_bInterrupted = false;
};
