#include "framework/chooser/folder_list_worker.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/chooser/folder_list_frames.h"

namespace {

// A listing is sent in pieces of about this size, so that a frame stays small.
constexpr std::size_t PIECE_BYTES = 32 * 1024;
constexpr std::uint32_t WATCHED = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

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

}  // namespace

// In the worker, straight after the fork: nothing of the parent's but the socket stays open, so
// that a worker left stuck holds no file, lock or terminal. The C library keeps its allocator
// usable in the child of a fork; nothing of the toolkit is touched.
[[noreturn]] void BecomeFolderListWorker(int nSocket, int nNull) {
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
