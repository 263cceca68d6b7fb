#include "framework/chooser/folder_worker_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "framework/chooser/folder_list_frames.h"

namespace {

// Room enough for any user's new folders; past it something else is wrong.
constexpr int MAX_NEW_FOLDER_NUMBER = 1000;
// A folder of files alone is not read to its end to find that it holds no folder.
constexpr int MAX_ENTRIES_LOOKED_AT = 4096;

std::string SystemText(int nError) {
    return std::error_code(nError, std::generic_category()).message();
}

// rename() would silently put the name over an empty folder that has it.
int RenameNoReplace(const std::string& strFrom, const std::string& strTo) {
    if (::renameat2(AT_FDCWD, strFrom.c_str(), AT_FDCWD, strTo.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the flag: look first. Only another program could slip in between.
    struct stat info {};
    if (::lstat(strTo.c_str(), &info) == 0) {
        return EEXIST;
    }
    return ::rename(strFrom.c_str(), strTo.c_str()) == 0 ? 0 : errno;
}

bool IsDot(const char* pszName) {
    return std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0;
}

// The mount table's escapes: a space is \040, a backslash \134.
std::string Unescaped(const std::string& strField) {
    std::string strOut;
    for (std::size_t n = 0; n < strField.size(); ++n) {
        if (strField[n] == '\\' && n + 3 < strField.size()) {
            const std::string strDigits = strField.substr(n + 1, 3);
            if (strDigits.find_first_not_of("01234567") == std::string::npos) {
                strOut += static_cast<char>(std::stoi(strDigits, nullptr, 8));
                n += 3;
                continue;
            }
        }
        strOut += strField[n];
    }
    return strOut;
}

}  // namespace

FolderChange MakeNewFolder(const std::string& strParent) {
    const std::string strPrefix = (strParent == "/" ? "" : strParent) + "/" + NEW_FOLDER_NAME;
    std::string strPath = strPrefix;
    int nError = EEXIST;
    for (int nNumber = 2; nNumber <= MAX_NEW_FOLDER_NUMBER; ++nNumber) {
        nError = ::mkdir(strPath.c_str(), 0777) == 0 ? 0 : errno;
        if (nError != EEXIST) {
            break;
        }
        strPath = strPrefix + " " + std::to_string(nNumber);
    }
    if (nError != 0) {
        return {strParent,
                "Cannot make a new folder in \"" + strParent + "\": " + SystemText(nError) + "."};
    }
    return {strPath, {}};
}

FolderChange RenameFolder(const std::string& strFrom, const std::string& strName) {
    const std::size_t nSlash = strFrom.find_last_of('/');
    if (strName == strFrom.substr(nSlash + 1)) {
        return {strFrom, {}};
    }
    if (strName.empty() || strName == "." || strName == ".." ||
        strName.find('/') != std::string::npos) {
        return {strFrom, "\"" + strName +
                             "\" cannot name a folder: a name is not empty, not \".\" " +
                             "or \"..\", and holds no \"/\"."};
    }
    const std::string strTo = strFrom.substr(0, nSlash) + "/" + strName;
    if (const int nError = RenameNoReplace(strFrom, strTo); nError != 0) {
        return {strFrom, "Cannot rename \"" + strFrom + "\" to \"" + strName +
                             "\": " + SystemText(nError) + "."};
    }
    return {strTo, {}};
}

bool IsFolderPath(const std::string& strPath) {
    struct stat info {};
    return ::stat(strPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFolderEntry(int nFolder, const char* pszName, unsigned char nType) {
    if (nType == DT_DIR) {
        return true;
    }
    if (nType != DT_LNK && nType != DT_UNKNOWN) {
        return false;
    }
    struct stat info {};
    return ::fstatat(nFolder, pszName, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

std::set<std::string> MountPoints() {
    std::set<std::string> mounts;
    std::ifstream table("/proc/self/mountinfo");
    std::string strLine;
    while (std::getline(table, strLine)) {
        // id, parent id, device, root, mount point, ...
        std::size_t nAt = 0;
        for (int nField = 0; nField < 4 && nAt != std::string::npos; ++nField) {
            nAt = strLine.find(' ', nAt);
            if (nAt != std::string::npos) {
                ++nAt;
            }
        }
        if (nAt == std::string::npos) {
            continue;
        }
        const std::size_t nEnd = strLine.find(' ', nAt);
        mounts.insert(
            Unescaped(strLine.substr(nAt, nEnd == std::string::npos ? nEnd : nEnd - nAt)));
    }
    return mounts;
}

std::uint8_t FoldersInside(int nFolder, const char* pszName, unsigned char nType,
                           const std::string& strPath, const std::set<std::string>& mounts) {
    if (nType != DT_DIR && nType != DT_UNKNOWN) {
        return FOLDERS_UNKNOWN;  // a link: it may lead anywhere
    }
    if (mounts.contains(strPath)) {
        return FOLDERS_UNKNOWN;
    }
    const int nInner =
        ::openat(nFolder, pszName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (nInner < 0) {
        return FOLDERS_UNKNOWN;
    }
    DIR* pDir = ::fdopendir(nInner);
    if (pDir == nullptr) {
        ::close(nInner);
        return FOLDERS_UNKNOWN;
    }
    std::uint8_t nInside = 0;
    int nLooked = 0;
    bool bWhole = false;
    for (;;) {
        errno = 0;
        const dirent* pEntry = ::readdir(pDir);
        if (pEntry == nullptr) {
            bWhole = errno == 0;
            break;
        }
        if (IsDot(pEntry->d_name)) {
            continue;
        }
        if (++nLooked > MAX_ENTRIES_LOOKED_AT) {
            break;
        }
        if (pEntry->d_type == DT_LNK) {
            nInside |= FOLDERS_UNKNOWN;  // not followed
        } else if (IsFolderEntry(nInner, pEntry->d_name, pEntry->d_type)) {
            nInside |= pEntry->d_name[0] == '.' ? FOLDERS_HIDDEN : FOLDERS_SHOWN;
            if ((nInside & FOLDERS_SHOWN) != 0) {
                bWhole = true;  // enough to know
                break;
            }
        }
    }
    ::closedir(pDir);
    if (!bWhole) {
        nInside |= FOLDERS_UNKNOWN;
    }
    return nInside;
}
