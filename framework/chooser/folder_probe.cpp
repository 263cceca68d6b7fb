#include "framework/chooser/folder_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <cerrno>
#include <thread>

struct CFolderProbe::CShared {
    CFolderProbe* pOwner;
    Answer answer;
    IsFolder isFolder;
    unsigned long nQuestion = 0;
};

namespace {

bool IsFolderHere(const char* pszPath) {
    struct stat info {};
    return ::stat(pszPath, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// In a child process: a thread stuck in a file-system call that never returns (the server of a
// user-space file system that hangs) keeps its whole process from ending, while a stuck child
// keeps nothing; its parent only waits on a pipe, and that wait ends with the process.
bool CFolderProbe::StatIsFolder(const std::string& strPath) {
    const char* pszPath = strPath.c_str();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return IsFolderHere(pszPath);
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return IsFolderHere(pszPath);
    }
    if (pid == 0) {
        // Only calls safe after a fork, and none of the parent's files kept open meanwhile: a
        // child that stays stuck must not hold a file or its lock.
        ::close_range(3, static_cast<unsigned>(fds[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(fds[1]) + 1, ~0U, 0);
        const char cAnswer = IsFolderHere(pszPath) ? '1' : '0';
        [[maybe_unused]] const ssize_t nWritten = ::write(fds[1], &cAnswer, 1);
        ::_exit(0);
    }
    ::close(fds[1]);
    char cAnswer = '0';
    ssize_t nRead = 0;
    do {
        nRead = ::read(fds[0], &cAnswer, 1);
    } while (nRead < 0 && errno == EINTR);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return nRead == 1 && cAnswer == '1';
}

CFolderProbe::CFolderProbe(Answer answer, IsFolder isFolder)
    : m_pShared(std::make_shared<CShared>(CShared{this, std::move(answer), std::move(isFolder)})) {}

CFolderProbe::~CFolderProbe() = default;

void CFolderProbe::Ask(const std::string& strPath) {
    const unsigned long nQuestion = ++m_pShared->nQuestion;
    m_bPending = true;
    // Only the GUI thread touches CShared: the worker holds a weak reference and hands it back
    // with its answer. A worker stuck on a dead mount is detached and never waited for.
    std::weak_ptr<CShared> pWeak = m_pShared;
    std::thread([pWeak = std::move(pWeak), isFolder = m_pShared->isFolder, strPath, nQuestion] {
        const bool bIsFolder = isFolder(strPath);
        QCoreApplication* pApp = QCoreApplication::instance();
        if (pApp == nullptr) {
            return;  // the program has ended while the file system kept us
        }
        QMetaObject::invokeMethod(
            pApp,
            [pWeak, strPath, nQuestion, bIsFolder] {
                const std::shared_ptr<CShared> pShared = pWeak.lock();
                if (!pShared || pShared->nQuestion != nQuestion) {
                    return;
                }
                pShared->pOwner->m_bPending = false;
                pShared->answer(strPath, bIsFolder);
            },
            Qt::QueuedConnection);
    }).detach();
}

void CFolderProbe::Forget() {
    ++m_pShared->nQuestion;
    m_bPending = false;
}
