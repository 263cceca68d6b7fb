// Asks the file system whether a path names a folder without holding up the window: a stat on
// an unreachable network mount can take minutes.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CFolderProbe {
public:
    // Delivered on the GUI thread.
    using Answer = std::function<void(const std::string& strPath, bool bIsFolder)>;

    explicit CFolderProbe(Answer answer);
    ~CFolderProbe();  // answers still on their way are dropped
    CFolderProbe(const CFolderProbe&) = delete;
    CFolderProbe& operator=(const CFolderProbe&) = delete;

    // A later question makes the earlier ones' answers stale; only the latest is answered.
    void Ask(const std::string& strPath);
    void Forget();  // the pending question, if any, goes unanswered
    bool IsPending() const { return m_bPending; }

private:
    struct CShared;
    std::shared_ptr<CShared> m_pShared;
    bool m_bPending = false;
};
