#include "platform/state_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/direct_file.h"
#include "platform/posix_file_system.h"
#include "platform/retry_on_signal.h"
#include "platform/space_facts.h"
#include "platform/target_lookup.h"

namespace {

std::error_code LastErrno() {
    return {errno, std::system_category()};
}

std::optional<std::string> HomeFolder() {
    if (const char* pszHome = std::getenv("HOME"); pszHome && pszHome[0] == '/') {
        return std::string(pszHome);
    }
    // getpwuid_r, not getpwuid: nothing shared is left behind for another thread.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* pFound = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &pFound) == 0 && pFound &&
        pFound->pw_dir && pFound->pw_dir[0] == '/') {
        return std::string(pFound->pw_dir);
    }
    return std::nullopt;
}

// Each missing folder of an absolute path, with the mode given.
bool MakeFolders(const std::string& strPath, mode_t mode) {
    for (std::size_t nSlash = strPath.find('/', 1);; nSlash = strPath.find('/', nSlash + 1)) {
        const std::string strPart = strPath.substr(0, nSlash);
        if (::mkdir(strPart.c_str(), mode) != 0 && errno != EEXIST) {
            return false;
        }
        if (nSlash == std::string::npos) {
            break;
        }
    }
    struct stat status {};
    return ::stat(strPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::optional<std::string> StateFolder() {
    std::string strBase;
    if (const char* pszState = std::getenv("XDG_STATE_HOME"); pszState && pszState[0] == '/') {
        strBase = pszState;
    } else if (const std::optional<std::string> strHome = HomeFolder()) {
        strBase = *strHome + "/.local/state";
    } else {
        return std::nullopt;
    }
    const std::string strFolder = strBase + "/vantor";
    if (!MakeFolders(strFolder, 0700)) {
        return std::nullopt;
    }
    return strFolder;
}

std::optional<std::string> FileSystemIdentity(const std::string& strFolder) {
    struct statfs info {};
    struct stat status {};
    if (::statfs(strFolder.c_str(), &info) != 0 || ::stat(strFolder.c_str(), &status) != 0) {
        return std::nullopt;
    }
    unsigned int fsid[2] = {};
    static_assert(sizeof fsid == sizeof info.f_fsid);
    std::memcpy(fsid, &info.f_fsid, sizeof fsid);
    char szIdentity[64];
    std::snprintf(szIdentity, sizeof szIdentity, "%08x%08x-%llx", fsid[0], fsid[1],
                  static_cast<unsigned long long>(status.st_dev));
    return std::string(szIdentity);
}

bool IsOnKernelFileSystem(const std::string& strRealFolder) {
    struct statfs info {};
    if (::statfs(strRealFolder.c_str(), &info) != 0) {
        return false;
    }
    if (IsKernelFileSystemType(static_cast<uint32_t>(info.f_type))) {
        return true;
    }
    // devtmpfs is tmpfs to statfs; only the mount table tells them apart.
    const std::optional<MountEntry> mount = MountHoldingHere(strRealFolder);
    return mount && mount->strType == "devtmpfs";
}

std::optional<uint64_t> AvailableBytes(const std::string& strFolder) {
    struct statvfs space {};
    if (::statvfs(strFolder.c_str(), &space) != 0 || space.f_blocks == 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
}

std::optional<std::string> RealFolder(const std::string& strFolder) {
    const std::unique_ptr<char, decltype(&std::free)> pReal(::realpath(strFolder.c_str(), nullptr),
                                                            &std::free);
    struct stat status {};
    if (!pReal || ::stat(pReal.get(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    return std::string(pReal.get());
}

std::error_code WriteFileAtomically(const std::string& strPath, const std::string& strText) {
    const std::string strTemporary = strPath + ".new";
    const int nFd = RetryOnSignal([&] {
        return ::open(strTemporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                      0644);
    });
    if (nFd < 0) {
        return LastErrno();
    }
    std::error_code error;
    for (std::size_t nDone = 0; nDone < strText.size() && !error;) {
        const ssize_t nWrote = RetryOnSignal(
            [&] { return ::write(nFd, strText.data() + nDone, strText.size() - nDone); });
        if (nWrote <= 0) {
            error = nWrote < 0 ? LastErrno() : std::error_code(ENOSPC, std::system_category());
        } else {
            nDone += static_cast<std::size_t>(nWrote);
        }
    }
    if (!error && RetryOnSignal([&] { return ::fsync(nFd); }) != 0 && errno != EINVAL) {
        error = LastErrno();
    }
    if (::close(nFd) != 0 && !error && errno != EINTR) {
        error = LastErrno();
    }
    if (!error && ::rename(strTemporary.c_str(), strPath.c_str()) != 0) {
        error = LastErrno();
    }
    if (error) {
        ::unlink(strTemporary.c_str());
        return error;
    }
    return SyncFolder(FolderOfPath(strPath));
}

std::error_code WriteFileInPlace(const std::string& strPath, uint64_t qwOffset,
                                 const std::string& strBytes) {
    const int nFd = RetryOnSignal([&] {
        return ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                      0644);
    });
    if (nFd < 0) {
        return LastErrno();
    }
    std::error_code error;
    struct stat status {};
    if (::fstat(nFd, &status) != 0) {
        error = LastErrno();
    } else if (!S_ISREG(status.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
    }
    for (std::size_t nDone = 0; nDone < strBytes.size() && !error;) {
        const ssize_t nWrote = RetryOnSignal([&] {
            return ::pwrite(nFd, strBytes.data() + nDone, strBytes.size() - nDone,
                            static_cast<off_t>(qwOffset + nDone));
        });
        if (nWrote <= 0) {
            error = nWrote < 0 ? LastErrno() : std::error_code(ENOSPC, std::system_category());
        } else {
            nDone += static_cast<std::size_t>(nWrote);
        }
    }
    if (!error && RetryOnSignal([&] { return ::fdatasync(nFd); }) != 0 && errno != EINVAL) {
        error = LastErrno();
    }
    if (::close(nFd) != 0 && !error && errno != EINTR) {
        error = LastErrno();
    }
    return error;
}

std::optional<std::string> ReadSmallFile(const std::string& strPath, std::error_code& error) {
    error.clear();
    const int nFd = RetryOnSignal(
        [&] { return ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW); });
    if (nFd < 0) {
        error = LastErrno();
        return std::nullopt;
    }
    std::string strText;
    char buffer[65536];
    constexpr std::size_t LIMIT = 64 << 20;  // a record is small; anything larger is not one
    for (;;) {
        const ssize_t nGot = RetryOnSignal([&] { return ::read(nFd, buffer, sizeof buffer); });
        if (nGot < 0) {
            error = LastErrno();
            break;
        }
        if (nGot == 0) {
            break;
        }
        strText.append(buffer, static_cast<std::size_t>(nGot));
        if (strText.size() > LIMIT) {
            error = std::make_error_code(std::errc::file_too_large);
            break;
        }
    }
    ::close(nFd);
    if (error) {
        return std::nullopt;
    }
    return strText;
}

std::vector<std::string> FolderNames(const std::string& strFolder, std::error_code& error) {
    error.clear();
    std::vector<std::string> names;
    DIR* pDir = ::opendir(strFolder.c_str());
    if (!pDir) {
        error = LastErrno();
        return names;
    }
    errno = 0;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        if (strName != "." && strName != "..") {
            names.push_back(strName);
        }
        errno = 0;
    }
    if (errno != 0) {
        error = LastErrno();
    }
    ::closedir(pDir);
    return names;
}

std::error_code MakeFolder(const std::string& strFolder) {
    if (::mkdir(strFolder.c_str(), 0777) == 0) {
        return {};
    }
    const int nError = errno;
    struct stat status {};
    if (nError == EEXIST && ::lstat(strFolder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return {};
    }
    return {nError == EEXIST ? ENOTDIR : nError, std::system_category()};
}

std::error_code RemovePath(const std::string& strPath) {
    if (::remove(strPath.c_str()) != 0) {
        return LastErrno();
    }
    return {};
}
