// A small FAT file system of its own for a test, served through FUSE by fusefat from an image
// in a temp folder, in the process's own mount namespace.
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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/retry_on_signal.h"
#include "tests/platform/loop_volume.h"

// Whether a program of that name can be started from PATH.
inline bool OnPath(const std::string& strProgram) {
    const char* szPath = std::getenv("PATH");
    std::istringstream in(szPath ? szPath : "");
    for (std::string strFolder; std::getline(in, strFolder, ':');) {
        const std::string strCandidate = strFolder + "/" + strProgram;
        if (!strFolder.empty() && ::access(strCandidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

class CFuseFatVolume {
public:
    CFuseFatVolume(const std::string& strFolder, uint64_t qwBytes)
        : m_strImage(strFolder + "/fusefat.img"), m_strRoot(strFolder + "/fusefat") {
        if (!std::filesystem::exists("/dev/fuse")) {
            m_strWhyNot = "needs /dev/fuse to mount through FUSE";
            return;
        }
        if (!OnPath("fusefat")) {
            m_strWhyNot = "needs fusefat (the Debian package fusefat) to serve a FAT image";
            return;
        }
        m_strWhyNot = WhyNoMountNamespace();
        if (!m_strWhyNot.empty()) {
            return;
        }
        { std::ofstream image(m_strImage); }
        std::filesystem::create_directory(m_strRoot);
        if (::truncate(m_strImage.c_str(), static_cast<off_t>(qwBytes)) != 0 ||
            RunQuietly({"mkfs.vfat", m_strImage}) != 0) {
            m_strWhyNot = "needs mkfs.vfat to make a FAT image";
            return;
        }
        m_strWhyNot = Serve();
    }

    // The server leaves once its mount is gone; where it does not, it is told to.
    ~CFuseFatVolume() {
        if (m_pidServer <= 0) {
            return;
        }
        if (::umount2(m_strRoot.c_str(), 0) != 0) {
            ::umount2(m_strRoot.c_str(), MNT_DETACH);
        }
        ::kill(m_pidServer, SIGTERM);
        int nStatus = 0;
        RetryOnSignal([&] { return ::waitpid(m_pidServer, &nStatus, 0); });
    }
    CFuseFatVolume(const CFuseFatVolume&) = delete;
    CFuseFatVolume& operator=(const CFuseFatVolume&) = delete;

    const std::string& WhyNot() const { return m_strWhyNot; }
    std::string PathOf(const std::string& strName) const { return m_strRoot + "/" + strName; }

    // As the mount table has it: ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ... - TYPE ...
    std::string MountType() const {
        std::ifstream in("/proc/self/mountinfo");
        std::string strType;
        for (std::string strLine; std::getline(in, strLine);) {
            std::istringstream fields(strLine);
            std::string strWord, strMountPoint;
            for (int n = 0; n < 5; ++n) {
                fields >> strMountPoint;
            }
            while (fields >> strWord && strWord != "-") {
            }
            if (strMountPoint == m_strRoot && fields >> strWord) {
                strType = strWord;
            }
        }
        return strType;
    }

private:
    // In the foreground and bound to this process's life: where a test dies, its server ends
    // with it and takes the mount along.
    std::string Serve() {
        const std::vector<std::string> args = {"fusefat", "-f", "-o", "rw+", m_strImage, m_strRoot};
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
            // It tells what it found in the image on its output.
            const int nNull = ::open("/dev/null", O_WRONLY);
            ::dup2(nNull, 1);
            ::dup2(nNull, 2);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        if (m_pidServer < 0) {
            return "needs a process for fusefat";
        }
        // The mount comes a moment after the start; a server that cannot mount leaves.
        for (int nTry = 0; nTry < 1000; ++nTry) {
            struct statfs info {};
            if (::statfs(m_strRoot.c_str(), &info) == 0 &&
                static_cast<uint32_t>(info.f_type) == FUSE_SUPER_MAGIC) {
                return {};
            }
            int nStatus = 0;
            if (::waitpid(m_pidServer, &nStatus, WNOHANG) == m_pidServer) {
                m_pidServer = -1;
                return "needs FUSE: fusefat -o rw+ could not mount a FAT image";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "needs FUSE: fusefat -o rw+ did not mount a FAT image within 10 s";
    }

    std::string m_strImage;
    std::string m_strRoot;
    std::string m_strWhyNot;
    pid_t m_pidServer = -1;
};
