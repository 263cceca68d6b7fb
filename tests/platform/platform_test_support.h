// Shared by the platform tests: a fresh folder per test and a forked child for faults that need a
// changed process (limits, a dropped root).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/retry_on_signal.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"

inline std::size_t OpenDescriptorCount() {
    std::size_t nCount = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++nCount;
    }
    return nCount;
}

inline std::string ReadBytes(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& strPath, const std::string& strBytes) {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    ASSERT_TRUE(out.good()) << strPath;
}

// A recognisable old content, so that any byte the run touches shows.
inline std::string OldContent(std::size_t nBytes) {
    std::string strBytes(nBytes, '\0');
    for (std::size_t i = 0; i < nBytes; ++i) {
        strBytes[i] = static_cast<char>('A' + i % 23);
    }
    return strBytes;
}

inline bool IsAllZero(const std::string& strBytes) {
    return std::all_of(strBytes.begin(), strBytes.end(), [](char c) { return c == '\0'; });
}

inline std::string ErrnoText(int nErrno) {
    return std::strerror(nErrno);
}

// Each test gets its own folder, removed afterwards, and must close every descriptor it
// opened.
class CTempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strFolder = MakeTempFolder("vantor-platform");
        ASSERT_FALSE(m_strFolder.empty());
        // A child that has dropped root must reach the files here; it still cannot write.
        ::chmod(m_strFolder.c_str(), 0755);
        m_nDescriptorsAtStart = OpenDescriptorCount();
    }

    void TearDown() override {
        EXPECT_EQ(OpenDescriptorCount(), m_nDescriptorsAtStart) << "a descriptor leaked";
        std::error_code error;
        // Folders a test made read-only would keep their entries from being removed.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 m_strFolder, std::filesystem::directory_options::none, error)) {
            if (entry.is_directory(error) && !entry.is_symlink(error)) {
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, error);
            }
        }
        std::filesystem::remove_all(m_strFolder, error);
    }

    std::string PathOf(const std::string& strName) const { return m_strFolder + "/" + strName; }

    std::string m_strFolder;
    std::size_t m_nDescriptorsAtStart = 0;
};

struct ChildResult {
    bool bExited = false;  // false when a signal ended it
    int nExitCode = -1;
    std::string strReport;  // what the child's body returned
};

// Runs body in a forked child and hands back the text it returned. Assertions cannot cross
// the fork, so the child only reports and the parent checks.
inline ChildResult RunInChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {false, -1, std::string("pipe: ") + std::strerror(errno)};
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {false, -1, std::string("fork: ") + std::strerror(errno)};
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::string strReport;
        int nExitCode = 0;
        try {
            strReport = body();
        } catch (const std::exception& exception) {
            strReport = std::string("exception: ") + exception.what();
            nExitCode = 2;
        } catch (...) {
            strReport = "exception";
            nExitCode = 2;
        }
        const char* pNext = strReport.data();
        std::size_t nLeft = strReport.size();
        while (nLeft > 0) {
            const ssize_t nWritten = RetryOnSignal([&] { return ::write(fds[1], pNext, nLeft); });
            if (nWritten <= 0) {
                break;
            }
            pNext += nWritten;
            nLeft -= static_cast<std::size_t>(nWritten);
        }
        // No exit handlers: the parent's buffers, fixtures and leak checks are not ours.
        ::_exit(nExitCode);
    }
    ::close(fds[1]);
    ChildResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t nRead = RetryOnSignal([&] { return ::read(fds[0], buffer, sizeof(buffer)); });
        if (nRead <= 0) {
            break;
        }
        result.strReport.append(buffer, static_cast<std::size_t>(nRead));
    }
    ::close(fds[0]);
    int nStatus = 0;
    RetryOnSignal([&] { return ::waitpid(pid, &nStatus, 0); });
    result.bExited = WIFEXITED(nStatus);
    result.nExitCode = result.bExited ? WEXITSTATUS(nStatus) : -1;
    return result;
}

// For a child: from here on permissions apply as to an ordinary user ("nobody" when we are
// root). Returns why not, or nothing.
inline std::string DropRoot() {
    if (::geteuid() != 0) {
        return {};
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        return std::string("cannot drop root: ") + std::strerror(errno);
    }
    return {};
}

// For a child: mounts a file system of the given type at strTarget in a mount namespace of
// its own, gone when the child ends. Returns a "skip: ..." reason where that is not allowed.
inline std::string MountPrivately(const char* szType, const std::string& strTarget,
                                  const char* szOptions) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(szType, strTarget.c_str(), szType, 0, szOptions) != 0) {
        return std::string("skip: cannot mount a ") + szType + " here: " + std::strerror(errno);
    }
    return {};
}
