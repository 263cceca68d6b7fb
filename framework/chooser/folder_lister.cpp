#include "framework/chooser/folder_lister.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

// A listing is sent in pieces of about this size, so that a frame stays small.
constexpr std::size_t PIECE_BYTES = 32 * 1024;
constexpr std::uint32_t MAX_FRAME_BYTES = 16 * 1024 * 1024;
constexpr std::uint8_t LAST = 1;
constexpr std::uint8_t FAILED = 2;
constexpr std::uint8_t CHANGED = 4;
constexpr std::uint32_t WATCHED = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

template <typename T>
void Put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool Take(const std::string& in, std::size_t& nAt, std::size_t nEnd, T& value) {
    if (nEnd - nAt < sizeof value) {
        return false;
    }
    std::memcpy(&value, in.data() + nAt, sizeof value);
    nAt += sizeof value;
    return true;
}

std::string Framed(const std::string& body) {
    std::string frame;
    Put(frame, static_cast<std::uint32_t>(body.size()));
    return frame + body;
}

// Calls each whole frame's body [nAt, nEnd) and drops the frames taken; false on nonsense.
template <typename Each>
bool TakeFrames(std::string& buffer, Each each) {
    std::size_t nAt = 0;
    bool bSound = true;
    while (bSound && buffer.size() - nAt >= sizeof(std::uint32_t)) {
        std::uint32_t nSize = 0;
        std::memcpy(&nSize, buffer.data() + nAt, sizeof nSize);
        if (nSize > MAX_FRAME_BYTES) {
            bSound = false;
            break;
        }
        if (buffer.size() - nAt - sizeof nSize < nSize) {
            break;
        }
        const std::size_t nBody = nAt + sizeof nSize;
        bSound = each(nBody, nBody + nSize);
        nAt = nBody + nSize;
    }
    buffer.erase(0, nAt);
    return bSound;
}

bool WriteAll(int nFd, const std::string& data) {
    std::size_t nDone = 0;
    while (nDone < data.size()) {
        const ssize_t nWritten = ::write(nFd, data.data() + nDone, data.size() - nDone);
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        if (nWritten <= 0) {
            return false;
        }
        nDone += static_cast<std::size_t>(nWritten);
    }
    return true;
}

// The worker's side: one request at a time, the watched folders' changes between them.
class CWorker {
public:
    explicit CWorker(int nSocket)
        : m_nSocket(nSocket), m_nNotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

    [[noreturn]] void Run() {
        std::string in;
        char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{m_nSocket, POLLIN, 0}, {m_nNotify, POLLIN, 0}};
            if (::poll(fds, m_nNotify >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ::_exit(1);
            }
            if (fds[0].revents != 0) {
                const ssize_t nRead = ::read(m_nSocket, buffer, sizeof buffer);
                if (nRead < 0 && errno == EINTR) {
                    continue;
                }
                if (nRead <= 0) {
                    ::_exit(0);  // the program has let go of us
                }
                in.append(buffer, static_cast<std::size_t>(nRead));
                std::vector<std::pair<std::uint64_t, std::string>> requests;
                if (!DecodeRequests(in, requests)) {
                    ::_exit(1);
                }
                for (const auto& [nId, strPath] : requests) {
                    m_nLastId = nId;
                    Watch(strPath);
                    List(nId, strPath, false);
                }
            }
            if (m_nNotify >= 0 && fds[1].revents != 0) {
                OnChanges();
            }
        }
    }

private:
    void Watch(const std::string& strPath) {
        if (m_nNotify < 0) {
            return;
        }
        const int nWatch = ::inotify_add_watch(m_nNotify, strPath.c_str(), WATCHED);
        if (nWatch >= 0) {
            m_watched[nWatch] = strPath;
        }
    }

    void OnChanges() {
        alignas(inotify_event) char buffer[16384];
        std::set<int> changed;
        for (;;) {
            const ssize_t nRead = ::read(m_nNotify, buffer, sizeof buffer);
            if (nRead <= 0) {
                break;
            }
            for (ssize_t nAt = 0; nAt < nRead;) {
                const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + nAt);
                if ((pEvent->mask & IN_IGNORED) != 0) {
                    m_watched.erase(pEvent->wd);
                    changed.erase(pEvent->wd);
                } else if ((pEvent->mask & (IN_ISDIR | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
                    changed.insert(pEvent->wd);  // files come and go unseen
                }
                nAt += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
            }
        }
        for (const int nWatch : changed) {
            const auto found = m_watched.find(nWatch);
            if (found != m_watched.end()) {
                List(m_nLastId, found->second, true);
            }
        }
    }

    void List(std::uint64_t nId, const std::string& strPath, bool bChanged) {
        FolderListing listing{nId, strPath, {}, false, false, bChanged};
        DIR* pDir = ::opendir(strPath.c_str());
        if (pDir == nullptr) {
            listing.bFailed = true;
            listing.bLast = true;
            Send(listing);
            return;
        }
        std::size_t nBytes = 0;
        while (const dirent* pEntry = ::readdir(pDir)) {
            const char* pszName = pEntry->d_name;
            if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0) {
                continue;
            }
            bool bFolder = pEntry->d_type == DT_DIR;
            if (pEntry->d_type == DT_LNK || pEntry->d_type == DT_UNKNOWN) {
                struct stat info {};
                bFolder = ::fstatat(::dirfd(pDir), pszName, &info, 0) == 0 && S_ISDIR(info.st_mode);
            }
            if (!bFolder) {
                continue;
            }
            listing.names.emplace_back(pszName);
            nBytes += listing.names.back().size() + 1;
            if (nBytes >= PIECE_BYTES) {
                Send(listing);
                listing.names.clear();
                nBytes = 0;
            }
        }
        ::closedir(pDir);
        listing.bLast = true;
        Send(listing);
    }

    void Send(const FolderListing& listing) {
        if (!WriteAll(m_nSocket, EncodeListing(listing))) {
            ::_exit(0);
        }
    }

    int m_nSocket;
    int m_nNotify;
    std::uint64_t m_nLastId = 0;
    std::map<int, std::string> m_watched;
};

// The worker of the moment, killed when the program ends.
std::atomic<pid_t> g_nWorker{-1};

void KillWorkerAtExit() {
    const pid_t nWorker = g_nWorker.exchange(-1);
    if (nWorker > 0) {
        ::kill(nWorker, SIGKILL);
    }
}

// In the worker, straight after the fork: nothing of the parent's but the socket stays open, so
// that a worker left stuck holds no file, lock or terminal. The C library keeps its allocator
// usable in the child of a fork; nothing of the toolkit is touched.
[[noreturn]] void BecomeWorker(int nSocket, int nNull) {
    ::signal(SIGPIPE, SIG_IGN);  // a closed socket is an error to see, not an end
    for (int nFd = 0; nFd <= 2; ++nFd) {
        ::dup2(nNull, nFd);
    }
    if (nSocket != 3) {
        ::dup2(nSocket, 3);
    }
    ::close_range(4, ~0U, 0);
    sigset_t all;
    ::sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    CWorker(3).Run();
}

}  // namespace

std::string EncodeRequest(std::uint64_t nId, const std::string& strPath) {
    std::string body;
    Put(body, nId);
    body += strPath;
    return Framed(body);
}

std::string EncodeListing(const FolderListing& listing) {
    std::string body;
    Put(body, listing.nId);
    Put(body,
        static_cast<std::uint8_t>((listing.bLast ? LAST : 0) | (listing.bFailed ? FAILED : 0) |
                                  (listing.bChanged ? CHANGED : 0)));
    Put(body, static_cast<std::uint32_t>(listing.strPath.size()));
    body += listing.strPath;
    for (const std::string& strName : listing.names) {
        body += strName;
        body += '\0';
    }
    return Framed(body);
}

bool DecodeRequests(std::string& buffer,
                    std::vector<std::pair<std::uint64_t, std::string>>& requests) {
    return TakeFrames(buffer, [&](std::size_t nAt, std::size_t nEnd) {
        std::uint64_t nId = 0;
        if (!Take(buffer, nAt, nEnd, nId)) {
            return false;
        }
        requests.emplace_back(nId, buffer.substr(nAt, nEnd - nAt));
        return true;
    });
}

bool DecodeListings(std::string& buffer, std::vector<FolderListing>& listings) {
    return TakeFrames(buffer, [&](std::size_t nAt, std::size_t nEnd) {
        FolderListing listing;
        std::uint8_t nFlags = 0;
        std::uint32_t nPath = 0;
        if (!Take(buffer, nAt, nEnd, listing.nId) || !Take(buffer, nAt, nEnd, nFlags) ||
            !Take(buffer, nAt, nEnd, nPath) || nEnd - nAt < nPath) {
            return false;
        }
        listing.bLast = (nFlags & LAST) != 0;
        listing.bFailed = (nFlags & FAILED) != 0;
        listing.bChanged = (nFlags & CHANGED) != 0;
        listing.strPath = buffer.substr(nAt, nPath);
        nAt += nPath;
        while (nAt < nEnd) {
            const std::size_t nZero = buffer.find('\0', nAt);
            if (nZero == std::string::npos || nZero >= nEnd) {
                return false;
            }
            listing.names.push_back(buffer.substr(nAt, nZero - nAt));
            nAt = nZero + 1;
        }
        listings.push_back(std::move(listing));
        return true;
    });
}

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
            BecomeWorker(fds[1], nNull);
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
