// The folder chooser's end of its worker: every file-system call of the chooser goes there. A
// call into a file system whose server has taken the request and never answers waits in the
// kernel where no signal reaches it; in a thread of ours it would keep the whole program from
// ending, in a worker process it keeps only the worker. The worker is started afresh (never a
// fork of the window's threads), watched and killed through a pidfd, and gets nothing of ours
// but its socket. No toolkit here: the owner watches Socket() and reads the answers.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/chooser/folder_list_frames.h"

// A worker's far end: its socket, and where it is a process of its own, its pidfd.
struct FolderWorkerEnd {
    int nSocket = -1;
    int nPidFd = -1;
    pid_t nPid = -1;
    int nError = 0;  // why none could be made
};

// Makes a worker: the real one spawns vantor-folder-worker; tests script one on a socket pair.
using FolderWorkerStarter = std::function<bool(FolderWorkerEnd& end)>;
bool SpawnFolderWorker(FolderWorkerEnd& end);

// The worker program: in libexec/vantor beside the installed program, or beside it in the build.
std::string FolderWorkerProgram();
void SetFolderWorkerProgram(const std::string& strProgram);  // for test programs

class CFolderLister {
public:
    explicit CFolderLister(FolderWorkerStarter start = SpawnFolderWorker);
    ~CFolderLister();  // the worker is killed, never waited for
    CFolderLister(const CFolderLister&) = delete;
    CFolderLister& operator=(const CFolderLister&) = delete;

    bool Start();  // false when no worker can be made; LastError() says why
    int LastError() const { return m_nError; }
    bool IsRunning() const { return m_end.nSocket >= 0; }
    int Socket() const { return m_end.nSocket; }
    int PidFd() const { return m_end.nPidFd; }
    pid_t Worker() const { return m_end.nPid; }
    // False when the worker is gone or takes no more: the request is not on its way.
    bool Send(const FolderRequest& request);
    // The answers that have come; false at the worker's end.
    bool Receive(std::vector<FolderAnswer>& answers);
    // Kills the worker without waiting: one stuck in the kernel stays behind, holding nothing
    // but what it waits on, until the file system answers.
    void Stop();
    // The pidfds of killed workers that had not ended yet: the caller reaps each when it ends.
    std::vector<int> TakeUnreaped();

private:
    FolderWorkerStarter m_start;
    FolderWorkerEnd m_end;
    int m_nError = 0;
    std::string m_strIn;
    std::vector<int> m_unreaped;
};

// Reaps a killed worker that has ended and closes its pidfd: true then, false while it lives.
bool ReapFolderWorker(int nPidFd);
