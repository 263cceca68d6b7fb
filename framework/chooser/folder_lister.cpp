#include "framework/chooser/folder_lister.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

extern char** environ;

namespace {

constexpr char WORKER_NAME[] = "vantor-folder-worker";
constexpr int WORKER_SOCKET_FD = 3;

// The pidfds of every worker alive, killed when the program ends; and the killed workers that
// nobody reaps any more, reaped when the next one starts.
std::vector<int>& LiveWorkers() {
    static auto* const pLive = new std::vector<int>;
    return *pLive;
}

std::vector<int>& Orphans() {
    static auto* const pOrphans = new std::vector<int>;
    return *pOrphans;
}

std::string& ProgramOverride() {
    static auto* const pProgram = new std::string;
    return *pProgram;
}

void Kill(int nPidFd) {
    ::syscall(SYS_pidfd_send_signal, nPidFd, SIGKILL, nullptr, 0);
}

void KillWorkersAtExit() {
    for (const int nPidFd : LiveWorkers()) {
        Kill(nPidFd);
    }
}

void ReapOrphans() {
    auto& orphans = Orphans();
    orphans.erase(std::remove_if(orphans.begin(), orphans.end(), ReapFolderWorker), orphans.end());
}

std::string OwnFolder() {
    std::array<char, PATH_MAX> path{};
    const ssize_t nSize = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (nSize <= 0) {
        return {};
    }
    std::string strOwn(path.data(), static_cast<std::size_t>(nSize));
    return strOwn.substr(0, strOwn.find_last_of('/'));
}

}  // namespace

void SetFolderWorkerProgram(const std::string& strProgram) {
    ProgramOverride() = strProgram;
}

std::string FolderWorkerProgram() {
    if (!ProgramOverride().empty()) {
        return ProgramOverride();
    }
    const std::string strOwn = OwnFolder();
    // Installed: from bin/ to libexec/vantor/; in the build, beside the program.
    for (const std::string& strCandidate :
         {strOwn + "/" VANTOR_WORKER_FROM_PROGRAM "/" + WORKER_NAME, strOwn + "/" + WORKER_NAME}) {
        if (::access(strCandidate.c_str(), X_OK) == 0) {
            return strCandidate;
        }
    }
    return strOwn + "/" + WORKER_NAME;
}

bool SpawnFolderWorker(FolderWorkerEnd& end) {
    const std::string strProgram = FolderWorkerProgram();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        end.nError = errno;
        return false;
    }
    // Nothing of ours but its end of the socket, as descriptor 3, and /dev/null for the standard
    // streams; no signal blocked or ignored, whatever this thread has.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], WORKER_SOCKET_FD);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 0, 1);
    ::posix_spawn_file_actions_adddup2(&actions, 0, 2);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, WORKER_SOCKET_FD + 1);
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string strParent = "--parent=" + std::to_string(::getpid());
    char* argv[] = {const_cast<char*>(strProgram.c_str()), strParent.data(), nullptr};
    pid_t nPid = -1;
    const int nError =
        ::posix_spawn(&nPid, strProgram.c_str(), &actions, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    if (nError != 0) {
        ::close(fds[0]);
        end.nError = nError;
        return false;
    }
    // Our child until it is reaped, so its PID names it here.
    const int nPidFd = static_cast<int>(::syscall(SYS_pidfd_open, nPid, 0));
    if (nPidFd < 0) {
        end.nError = errno;
        ::kill(nPid, SIGKILL);
        ::waitpid(nPid, nullptr, 0);
        ::close(fds[0]);
        return false;
    }
    ::fcntl(nPidFd, F_SETFD, FD_CLOEXEC);
    end = {fds[0], nPidFd, nPid, 0};
    return true;
}

bool ReapFolderWorker(int nPidFd) {
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(nPidFd), &info,
                 WEXITED | WNOHANG) == 0 &&
        info.si_pid == 0) {
        return false;  // still there
    }
    ::close(nPidFd);  // ended and reaped, or nothing of ours to wait for
    return true;
}

CFolderLister::CFolderLister(FolderWorkerStarter start) : m_start(std::move(start)) {}

CFolderLister::~CFolderLister() {
    Stop();
    for (const int nPidFd : m_unreaped) {
        Orphans().push_back(nPidFd);
    }
}

bool CFolderLister::Start() {
    Stop();
    ReapOrphans();
    FolderWorkerEnd end;
    if (!m_start(end)) {
        m_nError = end.nError != 0 ? end.nError : EAGAIN;
        return false;
    }
    m_nError = 0;
    ::fcntl(end.nSocket, F_SETFL, ::fcntl(end.nSocket, F_GETFL) | O_NONBLOCK);
    m_end = end;
    if (m_end.nPidFd >= 0) {
        static const bool bKillAtExit = std::atexit(KillWorkersAtExit) == 0;
        static_cast<void>(bKillAtExit);
        LiveWorkers().push_back(m_end.nPidFd);
    }
    return true;
}

bool CFolderLister::Send(const FolderRequest& request) {
    if (m_end.nSocket < 0) {
        return false;
    }
    // Never blocks: a worker that has stopped reading is stuck, and a part-sent request would
    // garble the next, so it is given up on.
    const std::string frame = EncodeRequest(request);
    ssize_t nSent = 0;
    do {
        nSent = ::send(m_end.nSocket, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (nSent < 0 && errno == EINTR);
    if (nSent != static_cast<ssize_t>(frame.size())) {
        Stop();
        return false;
    }
    return true;
}

bool CFolderLister::Receive(std::vector<FolderAnswer>& answers) {
    if (m_end.nSocket < 0) {
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t nRead = ::read(m_end.nSocket, buffer, sizeof buffer);
        if (nRead > 0) {
            m_strIn.append(buffer, static_cast<std::size_t>(nRead));
            continue;
        }
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        const bool bOpen = nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (!DecodeAnswers(m_strIn, answers) || !bOpen) {
            Stop();
            return false;
        }
        return true;
    }
}

void CFolderLister::Stop() {
    if (m_end.nPidFd >= 0) {
        Kill(m_end.nPidFd);
        auto& live = LiveWorkers();
        live.erase(std::remove(live.begin(), live.end(), m_end.nPidFd), live.end());
        if (!ReapFolderWorker(m_end.nPidFd)) {
            m_unreaped.push_back(m_end.nPidFd);
        }
    }
    if (m_end.nSocket >= 0) {
        ::close(m_end.nSocket);
    }
    m_end = {};
    m_strIn.clear();
}

std::vector<int> CFolderLister::TakeUnreaped() {
    return std::exchange(m_unreaped, {});
}
