#include "platform/cache_below.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/retry_on_signal.h"
#include "platform/space_facts.h"

namespace {

std::string ReadAllOf(const std::string& strPath) {
    std::ifstream in(strPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ErrnoText(int nError) {
    return std::error_code(nError, std::system_category()).message();
}

CacheBelow Unknown(std::string strWhy) {
    return {CacheBelowState::Unknown, std::move(strWhy)};
}

// The device node of a device number: the name sysfs gives it under /dev, where that node is
// the device.
std::optional<std::string> DeviceNode(dev_t device) {
    const std::string strNumbers =
        std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::istringstream uevent(ReadAllOf("/sys/dev/block/" + strNumbers + "/uevent"));
    std::vector<std::string> candidates;
    for (std::string strLine; std::getline(uevent, strLine);) {
        if (strLine.starts_with("DEVNAME=") && strLine.find("..") == std::string::npos) {
            candidates.push_back("/dev/" + strLine.substr(8));
        }
    }
    candidates.push_back("/dev/block/" + strNumbers);
    for (const std::string& strNode : candidates) {
        struct stat status {};
        if (::stat(strNode.c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
            status.st_rdev == device) {
            return strNode;
        }
    }
    return std::nullopt;
}

}  // namespace

CacheBelow EmptyCacheBelow(const std::string& strFolder) {
    struct statfs info {};
    struct stat status {};
    if (RetryOnSignal([&] { return ::statfs(strFolder.c_str(), &info); }) != 0 ||
        ::stat(strFolder.c_str(), &status) != 0) {
        return Unknown(ErrnoText(errno));
    }
    if (static_cast<uint32_t>(info.f_type) != FUSE_SUPER_MAGIC) {
        return {};
    }
    // Only a "fuseblk" mount names its block device, by its device number; a plain FUSE one's
    // medium is its server's own business.
    const std::optional<MountEntry> mount = MountHoldingHere(strFolder);
    if (!mount || mount->strType != "fuseblk") {
        return Unknown("its server's medium cannot be known from here");
    }
    const std::optional<std::string> strNode = DeviceNode(status.st_dev);
    if (!strNode) {
        return Unknown("its block device has no node here");
    }
    const int nFd =
        RetryOnSignal([&] { return ::open(strNode->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (nFd < 0) {
        return Unknown(*strNode + ": " + ErrnoText(errno));
    }
    const int nResult = RetryOnSignal([&] { return ::ioctl(nFd, BLKFLSBUF, 0); });
    const int nError = errno;
    ::close(nFd);
    if (nResult != 0) {
        return Unknown(*strNode + ": " + ErrnoText(nError));
    }
    return {CacheBelowState::Emptied, {}};
}
