// A small file system of its own for a test: an image made in a temp folder and loop-mounted
// there, in a mount namespace of the process's own.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/retry_on_signal.h"

extern char** environ;

// A program's exit status, its output thrown away; 127 where it cannot be started.
inline int RunQuietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& strArg : args) {
        argv.push_back(const_cast<char*>(strArg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int nError = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0) {
        return 127;
    }
    int nStatus = 0;
    RetryOnSignal([&] { return ::waitpid(pid, &nStatus, 0); });
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128;
}

inline bool KernelHas(const std::string& strType) {
    std::ifstream in("/proc/filesystems");
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine.substr(strLine.find_last_of("\t ") + 1) == strType) {
            return true;
        }
    }
    return false;
}

// From the first call on, this process's mounts are its own: they go with it, and their loop
// devices with them, even where it dies before it unmounts.
inline const std::string& WhyNoMountNamespace() {
    static const std::string strWhyNot = []() -> std::string {
        if (::geteuid() != 0) {
            return "needs root to mount images";
        }
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("needs a mount namespace of its own: ") + std::strerror(errno);
        }
        return {};
    }();
    return strWhyNot;
}

inline std::string WhyNoPrivateMounts() {
    if (::geteuid() == 0 && !std::filesystem::exists("/dev/loop-control")) {
        return "needs loop devices (/dev/loop-control is missing)";
    }
    return WhyNoMountNamespace();
}

// A file system made in an image in strFolder and loop-mounted there until destroyed.
class CLoopVolume {
public:
    CLoopVolume(const std::string& strFolder, const std::string& strType, uint64_t qwBytes,
                std::vector<std::string> mkfs, const std::string& strOptions = "")
        : m_strImage(strFolder + "/" + strType + ".img"), m_strRoot(strFolder + "/" + strType) {
        m_strWhyNot = WhyNoPrivateMounts();
        if (!m_strWhyNot.empty()) {
            return;
        }
        if (!KernelHas(strType)) {
            m_strWhyNot = "needs the kernel's " + strType + " driver, which it lacks here";
            return;
        }
        { std::ofstream image(m_strImage); }
        std::filesystem::create_directory(m_strRoot);
        mkfs.push_back(m_strImage);
        if (::truncate(m_strImage.c_str(), static_cast<off_t>(qwBytes)) != 0 ||
            RunQuietly(mkfs) != 0) {
            m_strWhyNot = "needs " + mkfs.front() + " to make a " + strType + " image";
            return;
        }
        const std::string strLoop = strOptions.empty() ? "loop" : "loop," + strOptions;
        if (RunQuietly({"mount", "-t", strType, "-o", strLoop, m_strImage, m_strRoot}) != 0) {
            m_strWhyNot =
                "needs loop devices: mount -o " + strLoop + " of a " + strType + " image failed";
            return;
        }
        m_bMounted = true;
    }

    // The loop device goes with the mount: mount(8) sets it to clear itself.
    ~CLoopVolume() {
        if (m_bMounted && ::umount2(m_strRoot.c_str(), 0) != 0) {
            ::umount2(m_strRoot.c_str(), MNT_DETACH);
        }
    }
    CLoopVolume(const CLoopVolume&) = delete;
    CLoopVolume& operator=(const CLoopVolume&) = delete;

    const std::string& WhyNot() const { return m_strWhyNot; }
    std::string PathOf(const std::string& strName) const { return m_strRoot + "/" + strName; }

    // What this process may still fill there, as root may.
    uint64_t FreeBytes() const {
        struct statvfs space {};
        EXPECT_EQ(::statvfs(m_strRoot.c_str(), &space), 0);
        return uint64_t{space.f_bfree} * space.f_frsize;
    }

private:
    std::string m_strImage;
    std::string m_strRoot;
    std::string m_strWhyNot;
    bool m_bMounted = false;
};

#define SKIP_WITHOUT(volume)               \
    if (!(volume).WhyNot().empty()) {      \
        GTEST_SKIP() << (volume).WhyNot(); \
    }

// CAP_SYS_RESOURCE in this process's effective set.
inline bool MayExceedLimits() {
    std::ifstream in("/proc/self/status");
    std::string strWord;
    while (in >> strWord && strWord != "CapEff:") {
    }
    std::string strMask;
    in >> strMask;
    return !strMask.empty() && (std::stoull(strMask, nullptr, 16) & (1ULL << 24)) != 0;
}

// Marks a folder for compression, as chattr +c does: its new files are compressed.
inline bool MarkCompressed(const std::string& strFolder) {
    const int nFd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFd < 0) {
        return false;
    }
    long nFlags = 0;
    bool bMarked = ::ioctl(nFd, FS_IOC_GETFLAGS, &nFlags) == 0;
    nFlags |= FS_COMPR_FL;
    bMarked = bMarked && ::ioctl(nFd, FS_IOC_SETFLAGS, &nFlags) == 0;
    ::close(nFd);
    return bMarked;
}
