#include "framework/chooser/folder_operations.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <QFile>
#include <cerrno>
#include <system_error>

namespace {

// Room enough for any user's new folders; past it something else is wrong.
constexpr int MAX_NEW_FOLDER_NUMBER = 1000;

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

}  // namespace

QString FromPath(const std::string& strPath) {
    return QFile::decodeName(QByteArray::fromStdString(strPath));
}

std::string ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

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
