// A FUSE server of a test's own, started in the foreground and bound to this process's life:
// where a test dies, its server ends with it and takes the mount along. Each volume says in its
// own words why it could not mount.
#pragma once

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/retry_on_signal.h"

enum class FuseMount { Mounted, NoProcess, ServerLeft, TimedOut };

class CFuseServer {
public:
    CFuseServer() = default;
    CFuseServer(const CFuseServer&) = delete;
    CFuseServer& operator=(const CFuseServer&) = delete;
    ~CFuseServer() { Stop(); }

    // Starts args (args[0] looked up on PATH unless it names a path) with its output to
    // /dev/null, its errors too where bQuietErrors, and waits up to 10 s for its mount at
    // strRoot.
    FuseMount Start(const std::vector<std::string>& args, const std::string& strRoot,
                    bool bQuietErrors) {
        m_strRoot = strRoot;
        std::vector<char*> argv;
        for (const std::string& strArg : args) {
            argv.push_back(const_cast<char*>(strArg.c_str()));
        }
        argv.push_back(nullptr);
        const pid_t pidParent = ::getpid();
        m_pidServer = ::fork();
        if (m_pidServer == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != pidParent) {
                ::_exit(1);
            }
            const int nNull = ::open("/dev/null", O_WRONLY);
            ::dup2(nNull, 1);
            if (bQuietErrors) {
                ::dup2(nNull, 2);
            }
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        if (m_pidServer < 0) {
            return FuseMount::NoProcess;
        }
        // The mount comes a moment after the start; a server that cannot mount leaves.
        for (int nTry = 0; nTry < 1000; ++nTry) {
            struct statfs info {};
            if (::statfs(m_strRoot.c_str(), &info) == 0 &&
                static_cast<uint32_t>(info.f_type) == FUSE_SUPER_MAGIC) {
                return FuseMount::Mounted;
            }
            int nStatus = 0;
            if (::waitpid(m_pidServer, &nStatus, WNOHANG) == m_pidServer) {
                m_pidServer = -1;
                return FuseMount::ServerLeft;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return FuseMount::TimedOut;
    }

    // The server leaves once its mount is gone; where it does not, it is told to.
    void Stop() {
        if (m_pidServer <= 0) {
            return;
        }
        if (::umount2(m_strRoot.c_str(), 0) != 0) {
            ::umount2(m_strRoot.c_str(), MNT_DETACH);
        }
        ::kill(m_pidServer, SIGTERM);
        int nStatus = 0;
        RetryOnSignal([&] { return ::waitpid(m_pidServer, &nStatus, 0); });
        m_pidServer = -1;
    }

private:
    std::string m_strRoot;
    pid_t m_pidServer = -1;
};
