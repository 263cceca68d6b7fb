// A run host that records what the run asks of it, for every test of the run.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/run_host.h"

class CRecordingHost final : public IRunHost {
public:
    explicit CRecordingHost(std::deque<bool> answersToGive = {})
        : answers(std::move(answersToGive)) {}

    std::vector<std::string> events;  // the cursor, progress and box calls, in order
    std::deque<bool> answers;         // for AskYesNo; No once they run out
    int nWaitCursor = 0;              // begins minus ends
    int nWaitBegins = 0;
    bool bProgressVisible = false;
    uint64_t nSteps = 0;                  // counted, not recorded, so that long runs stay small
    std::vector<std::error_code> errors;  // the codes of the error boxes, in order

    bool AskYesNo(const std::string& strQuestion) override {
        events.push_back("ask " + strQuestion);
        const bool bYes = !answers.empty() && answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return bYes;
    }
    void ShowErrorBox(std::error_code error, const std::string& strText) override {
        events.push_back("error " + strText);
        errors.push_back(error);
    }
    void BeginWaitCursor() override {
        events.push_back("wait");
        ++nWaitCursor;
        ++nWaitBegins;
    }
    void EndWaitCursor() override {
        events.push_back("end wait");
        --nWaitCursor;
    }
    void ShowProgress(bool bShow) override {
        bProgressVisible = bShow;
        events.push_back(bShow ? "show" : "hide");
    }
    void SetProgressRange32(uint32_t nLower, uint32_t nUpper) override {
        events.push_back("range " + std::to_string(nLower) + " " + std::to_string(nUpper));
    }
    void SetProgressPos(uint32_t nPos) override { events.push_back("pos " + std::to_string(nPos)); }
    void SetProgressStep(uint32_t nStep) override {
        events.push_back("step " + std::to_string(nStep));
    }
    void StepProgress() override { ++nSteps; }
};

// The questions and error boxes in the order shown, one a line.
inline std::string Dialogs(const CRecordingHost& host) {
    std::string strText;
    for (const std::string& strEvent : host.events) {
        for (const char* szKind : {"ask ", "error "}) {
            const std::string strKind = szKind;
            if (strEvent.rfind(strKind, 0) == 0) {
                strText += strKind.substr(0, strKind.size() - 1) + ": " +
                           strEvent.substr(strKind.size()) + "\n";
            }
        }
    }
    return strText;
}

// The progress bar's set-up calls in order: range, position, step.
inline std::vector<std::string> ProgressSetUp(const CRecordingHost& host) {
    std::vector<std::string> setUp;
    for (const std::string& strEvent : host.events) {
        for (const char* szKind : {"range ", "pos ", "step "}) {
            if (strEvent.rfind(szKind, 0) == 0) {
                setUp.push_back(strEvent);
            }
        }
    }
    return setUp;
}
