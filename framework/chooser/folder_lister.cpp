#include "framework/chooser/folder_lister.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "framework/chooser/folder_list_worker.h"

namespace {

// The worker of the moment, killed when the program ends.
std::atomic<pid_t> g_nWorker{-1};

void KillWorkerAtExit() {
    const pid_t nWorker = g_nWorker.exchange(-1);
    if (nWorker > 0) {
        ::kill(nWorker, SIGKILL);
    }
}

}  // namespace

CFolderLister::~CFolderLister() {
    Stop();
}

bool CFolderLister::Start() {
    Stop();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return false;
    }
    int report[2];
    const int nNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nNull < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        if (nNull >= 0) {
            ::close(nNull);
        }
        return false;
    }
    // Twice: the worker is nobody's child here, so none is left unreaped, and nobody waits on it.
    const pid_t nMiddle = ::fork();
    if (nMiddle == 0) {
        const pid_t nWorker = ::fork();
        if (nWorker == 0) {
            BecomeFolderListWorker(fds[1], nNull);
        }
        [[maybe_unused]] const ssize_t nWritten = ::write(report[1], &nWorker, sizeof nWorker);
        ::_exit(0);
    }
    ::close(fds[1]);
    ::close(nNull);
    ::close(report[1]);
    pid_t nWorker = -1;
    if (nMiddle > 0) {
        ssize_t nRead = 0;
        do {
            nRead = ::read(report[0], &nWorker, sizeof nWorker);
        } while (nRead < 0 && errno == EINTR);
        if (nRead != sizeof nWorker) {
            nWorker = -1;
        }
        ::waitpid(nMiddle, nullptr, 0);  // it only forks and reports: it ends at once
    }
    ::close(report[0]);
    if (nWorker <= 0) {
        ::close(fds[0]);
        return false;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    m_nSocket = fds[0];
    m_nWorker = nWorker;
    static const bool bKillAtExit = std::atexit(KillWorkerAtExit) == 0;
    static_cast<void>(bKillAtExit);
    g_nWorker = nWorker;
    return true;
}

bool CFolderLister::Send(std::uint64_t nId, const std::string& strPath) {
    if (m_nSocket < 0) {
        return false;
    }
    // Never blocks: a worker that has stopped reading is stuck, and a part-sent request would
    // garble the next, so it is given up on.
    const std::string frame = EncodeRequest(nId, strPath);
    ssize_t nSent = 0;
    do {
        nSent = ::send(m_nSocket, frame.data(), frame.size(), MSG_NOSIGNAL);
    } while (nSent < 0 && errno == EINTR);
    if (nSent != static_cast<ssize_t>(frame.size())) {
        Stop();
        return false;
    }
    return true;
}

bool CFolderLister::Receive(std::vector<FolderListing>& listings) {
    if (m_nSocket < 0) {
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t nRead = ::read(m_nSocket, buffer, sizeof buffer);
        if (nRead > 0) {
            m_strIn.append(buffer, static_cast<std::size_t>(nRead));
            continue;
        }
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        const bool bOpen = nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (!DecodeListings(m_strIn, listings) || !bOpen) {
            Stop();
            return false;
        }
        return true;
    }
}

void CFolderLister::Stop() {
    if (m_nWorker > 0) {
        ::kill(m_nWorker, SIGKILL);
        pid_t nExpected = m_nWorker;
        g_nWorker.compare_exchange_strong(nExpected, -1);
        m_nWorker = -1;
    }
    if (m_nSocket >= 0) {
        ::close(m_nSocket);
        m_nSocket = -1;
    }
    m_strIn.clear();
}
