/*
 * Looks up the allocated size and the file system's type of a finished file for the report. The
 * type starts from the platform's name for it, and only a plain "fuse" leads on to the mount
 * table. What cannot be told is left empty, not reported as an error.
 */
#include "cli/file_facts.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/space_facts.h"
#include "platform/volume_facts.h"

namespace {

// With a null buffer realpath allocates the result itself, so it must be freed with free. An
// unresolvable path gives an empty string.
std::string RealPath(const std::string& strPath) {
    const std::unique_ptr<char, decltype(&std::free)> pReal(::realpath(strPath.c_str(), nullptr),
                                                            &std::free);
    return pReal ? std::string(pReal.get()) : std::string();
}

// "fuse.sshfs" and "fuseblk.exfat" name their server; a bare "fuse" or "fuseblk" names none.
std::optional<std::string> FuseSubtype(const std::string& strPath) {
    const std::string strReal = RealPath(strPath);
    if (strReal.empty()) {
        return std::nullopt;
    }
    const std::optional<MountEntry> mount = MountHoldingHere(strReal);
    struct stat file {};
    struct stat top {};
    // The holder found by the path must be the file's own mount, not one that hides it.
    if (!mount || ::stat(strReal.c_str(), &file) != 0 ||
        ::stat(mount->strMountPoint.c_str(), &top) != 0 || file.st_dev != top.st_dev) {
        return std::nullopt;
    }
    const std::size_t nDot = mount->strType.find('.');
    // "fuseblk.exfat" gives "exfat", while "fuse" and "fuse." come back whole and "ext4" gives
    // nothing.
    if (!mount->strType.starts_with("fuse") || nDot == std::string::npos ||
        nDot + 1 == mount->strType.size()) {
        return mount->strType.starts_with("fuse") ? std::optional(mount->strType) : std::nullopt;
    }
    return mount->strType.substr(nDot + 1);
}

}  // namespace

std::optional<std::string> ReportedFileSystemType(const std::string& strPath) {
    const std::string strType = FileSystemTypeName(strPath);
    if (strType == "unknown") {
        return std::nullopt;
    }
    if (strType == "fuse") {
        const std::optional<std::string> subtype = FuseSubtype(strPath);
        return subtype ? *subtype : strType;
    }
    return strType;
}

void AddFileFacts(const std::string& strPath, CliReport& report) {
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file is accepted too.
    if (::stat(strPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return;
    }
    report.allocated = AllocatedBytes(strPath);
    report.fileSystem = ReportedFileSystemType(strPath);
}
