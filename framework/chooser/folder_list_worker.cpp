#include "framework/chooser/folder_list_worker.h"

#include <dirent.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/chooser/folder_list_frames.h"
#include "framework/chooser/folder_worker_calls.h"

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

std::string Joined(const std::string& strParent, const char* pszName) {
    return (strParent == "/" ? std::string() : strParent) + "/" + pszName;
}

// The folder as the mount table names it: the path asked for may run through a link.
std::string RealPath(const std::string& strPath) {
    char real[PATH_MAX];
    return ::realpath(strPath.c_str(), real) != nullptr ? std::string(real) : strPath;
}

class CWorker {
public:
    explicit CWorker(int nSocket)
        : m_nSocket(nSocket), m_nNotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

    int Run() {
        std::string in;
        char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{m_nSocket, POLLIN, 0}, {m_nNotify, POLLIN, 0}};
            if (::poll(fds, m_nNotify >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return 1;
            }
            if (fds[0].revents != 0) {
                const ssize_t nRead = ::read(m_nSocket, buffer, sizeof buffer);
                if (nRead < 0 && errno == EINTR) {
                    continue;
                }
                if (nRead <= 0) {
                    return 0;  // the program has let go of us
                }
                in.append(buffer, static_cast<std::size_t>(nRead));
                std::vector<FolderRequest> requests;
                if (!DecodeRequests(in, requests)) {
                    return 1;
                }
                for (const FolderRequest& request : requests) {
                    if (!Answer(request)) {
                        return 0;
                    }
                }
            }
            if (m_nNotify >= 0 && fds[1].revents != 0 && !OnChanges()) {
                return 0;
            }
        }
    }

private:
    bool Answer(const FolderRequest& request) {
        m_nLastId = request.nId;
        FolderAnswer answer = MakeAnswer(request.nId, request.call, request.strPath);
        switch (request.call) {
            case FolderCall::List:
                Watch(request.strPath);
                return List(request.nId, request.strPath, false);
            case FolderCall::IsFolder:
                answer.bFailed = !IsFolderPath(request.strPath);
                break;
            case FolderCall::MakeFolder: {
                const FolderChange made = MakeNewFolder(request.strPath);
                answer.strPath = made.strPath;
                answer.strRefusal = made.strRefusal;
                break;
            }
            case FolderCall::Rename: {
                const FolderChange renamed = RenameFolder(request.strPath, request.strName);
                answer.strPath = renamed.strPath;
                answer.strRefusal = renamed.strRefusal;
                break;
            }
        }
        answer.bFailed = answer.bFailed || !answer.strRefusal.empty();
        return Send(answer);
    }

    void Watch(const std::string& strPath) {
        if (m_nNotify < 0) {
            return;
        }
        const int nWatch = ::inotify_add_watch(m_nNotify, strPath.c_str(), WATCHED);
        if (nWatch >= 0) {
            m_watched[nWatch] = strPath;
        }
    }

    bool OnChanges() {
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
            if (found != m_watched.end() && !List(m_nLastId, found->second, true)) {
                return false;
            }
        }
        return true;
    }

    bool List(std::uint64_t nId, const std::string& strPath, bool bChanged) {
        FolderAnswer listing = MakeAnswer(nId, FolderCall::List, strPath);
        listing.bLast = false;
        listing.bChanged = bChanged;
        DIR* pDir = ::opendir(strPath.c_str());
        if (pDir == nullptr) {
            listing.bFailed = true;
            listing.bLast = true;
            return Send(listing);
        }
        const std::set<std::string> mounts = MountPoints();
        const std::string strReal = RealPath(strPath);
        std::size_t nBytes = 0;
        bool bSent = true;
        while (const dirent* pEntry = ::readdir(pDir)) {
            const char* pszName = pEntry->d_name;
            if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0 ||
                !IsFolderEntry(::dirfd(pDir), pszName, pEntry->d_type)) {
                continue;
            }
            listing.names.emplace_back(pszName);
            listing.inside.push_back(FoldersInside(::dirfd(pDir), pszName, pEntry->d_type,
                                                   Joined(strReal, pszName), mounts));
            nBytes += listing.names.back().size() + 2;
            if (nBytes >= PIECE_BYTES) {
                bSent = bSent && Send(listing);
                listing.names.clear();
                listing.inside.clear();
                nBytes = 0;
            }
        }
        ::closedir(pDir);
        listing.bLast = true;
        return bSent && Send(listing);
    }

    bool Send(const FolderAnswer& answer) { return WriteAll(m_nSocket, EncodeAnswer(answer)); }

    int m_nSocket;
    int m_nNotify;
    std::uint64_t m_nLastId = 0;
    std::map<int, std::string> m_watched;
};

}  // namespace

int RunFolderWorker(int nSocket) {
    return CWorker(nSocket).Run();
}
