#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/retry_on_signal.h"

using namespace std::chrono_literals;

std::optional<std::string> FindOnPath(const std::string& strName) {
    const char* szPath = std::getenv("PATH");
    std::istringstream folders(szPath != nullptr ? szPath : "/usr/bin:/bin");
    std::string strFolder;
    while (std::getline(folders, strFolder, ':')) {
        const std::string strCandidate = (strFolder.empty() ? "." : strFolder) + "/" + strName;
        if (::access(strCandidate.c_str(), X_OK) == 0) {
            return strCandidate;
        }
    }
    return std::nullopt;
}

std::string CChild::Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::string& strDir, int nStdout, int nStderr, int nInherited) {
    std::vector<char*> argv;
    for (const std::string& strArg : args) {
        argv.push_back(const_cast<char*>(strArg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& strVar : env) {
        envp.push_back(const_cast<char*>(strVar.c_str()));
    }
    envp.push_back(nullptr);

    // The child reports a failed exec here; a successful one closes it unwritten.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::string("fork: ") + std::strerror(errno);
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        if (nStdout >= 0) {
            ::dup2(nStdout, STDOUT_FILENO);
        }
        if (nStderr >= 0) {
            ::dup2(nStderr, STDERR_FILENO);
        }
        if (nInherited >= 0) {
            ::fcntl(nInherited, F_SETFD, 0);
        }
        if (strDir.empty() || ::chdir(strDir.c_str()) == 0) {
            ::execve(argv[0], argv.data(), envp.data());
        }
        const int nError = errno;
        [[maybe_unused]] const ssize_t nWritten = ::write(report[1], &nError, sizeof(nError));
        ::_exit(127);
    }
    ::close(report[1]);
    m_pid = pid;
    int nError = 0;
    const ssize_t nRead = RetryOnSignal([&] { return ::read(report[0], &nError, sizeof(nError)); });
    ::close(report[0]);
    if (nRead > 0) {
        Stop();
        return args[0] + ": " + std::strerror(nError);
    }
    return {};
}

bool CChild::Running() {
    Reap(WNOHANG);
    return m_pid > 0 && !m_status;
}

std::optional<int> CChild::WaitForExit(Clock::duration patience) {
    PollUntil([this] { return !Running(); }, patience);
    return m_status;
}

void CChild::Stop() {
    if (!Running()) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    if (!WaitForExit(5s)) {
        ::kill(m_pid, SIGKILL);
        Reap(0);
    }
}

void CChild::Reap(int nOptions) {
    if (m_pid <= 0 || m_status) {
        return;
    }
    int nStatus = 0;
    const pid_t done = RetryOnSignal([&] { return ::waitpid(m_pid, &nStatus, nOptions); });
    if (done == m_pid) {
        m_status = nStatus;
    }
}

bool ReadFrom(int fd, std::string& strOut, bool bLineOnly, Clock::duration patience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        if (bLineOnly && strOut.find('\n') != std::string::npos) {
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{fd, POLLIN, 0};
        const int nReady = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (nReady < 0 && errno == EINTR) {
            continue;
        }
        if (nReady <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t nRead = RetryOnSignal([&] { return ::read(fd, buffer, sizeof(buffer)); });
        if (nRead <= 0) {
            return !bLineOnly;
        }
        strOut.append(buffer, static_cast<std::size_t>(nRead));
    }
}

std::optional<std::string> OutputOf(const std::vector<std::string>& args,
                                    const std::vector<std::string>& env) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    CChild child;
    const std::string strStarted = child.Start(args, env, {}, fds[1]);
    ::close(fds[1]);
    std::string strOut;
    const bool bRead = strStarted.empty() && ReadFrom(fds[0], strOut, false);
    ::close(fds[0]);
    if (!bRead) {
        return std::nullopt;
    }
    const std::optional<int> status = child.WaitForExit();
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        return std::nullopt;
    }
    return strOut;
}
