// Asks whether a path names a folder without holding up the window: a stat on an unreachable
// network mount can take minutes. The folder model's worker makes the look-up.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CFolderModel;

class CFolderProbe {
public:
    // Delivered on the GUI thread, never from inside Ask.
    using Answer = std::function<void(const std::string& strPath, bool bIsFolder)>;

    CFolderProbe(CFolderModel& model, Answer answer);
    ~CFolderProbe();  // answers still on their way are dropped
    CFolderProbe(const CFolderProbe&) = delete;
    CFolderProbe& operator=(const CFolderProbe&) = delete;

    // A later question makes the earlier ones' answers stale; only the latest is answered.
    void Ask(const std::string& strPath);
    void Forget();  // the pending question, if any, goes unanswered
    bool IsPending() const { return m_bPending; }

private:
    CFolderModel& m_model;
    Answer m_answer;
    // The answers hold it weakly: one that comes after the probe has gone finds nothing.
    std::shared_ptr<unsigned long> m_pQuestion = std::make_shared<unsigned long>(0);
    bool m_bPending = false;
};
