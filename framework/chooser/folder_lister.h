// Lists folders in a worker process of its own. A call into a file system whose server has taken
// the request and never answers waits in the kernel where no signal reaches it; in a thread of
// ours it would keep the whole program from ending, in a worker process it keeps only the worker.
// The worker also watches the folders it has listed and lists them again when their folders
// change. No toolkit here: the owner watches Socket() and reads the answers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/chooser/folder_list_frames.h"

class CFolderLister {
public:
    CFolderLister() = default;
    ~CFolderLister();  // the worker is killed, never waited for
    CFolderLister(const CFolderLister&) = delete;
    CFolderLister& operator=(const CFolderLister&) = delete;

    bool Start();  // false when no worker can be made
    bool IsRunning() const { return m_nSocket >= 0; }
    int Socket() const { return m_nSocket; }
    pid_t Worker() const { return m_nWorker; }
    // False when the worker is gone or takes no more: its requests are not on their way.
    bool Send(std::uint64_t nId, const std::string& strPath);
    // The answers that have come; false at the worker's end.
    bool Receive(std::vector<FolderListing>& listings);
    // Kills the worker without waiting: one stuck in the kernel stays behind, holding nothing.
    void Stop();

private:
    int m_nSocket = -1;
    pid_t m_nWorker = -1;
    std::string m_strIn;
};
