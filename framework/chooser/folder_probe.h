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

    // The look-up itself, run on the worker: it may block for as long as the file system does.
    using IsFolder = std::function<bool(const std::string& strPath)>;
    static bool StatIsFolder(const std::string& strPath);

    explicit CFolderProbe(Answer answer, IsFolder isFolder = StatIsFolder);
    // Answers still on their way are dropped; a worker still waiting is never waited for.
    ~CFolderProbe();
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
