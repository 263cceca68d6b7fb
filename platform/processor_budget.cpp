#include "platform/processor_budget.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/mount_table.h"

namespace {

std::vector<std::string> Words(const std::string& strText) {
    std::istringstream in(strText);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::optional<long long> WholeNumber(const std::string& strText) {
    long long nValue = 0;
    const char* pEnd = strText.data() + strText.size();
    const auto [pStop, error] = std::from_chars(strText.data(), pEnd, nValue);
    if (error != std::errc{} || pStop != pEnd) {
        return std::nullopt;
    }
    return nValue;
}

std::optional<double> Quota(const std::string& strQuota, const std::string& strPeriod) {
    const std::optional<long long> quota = WholeNumber(strQuota);
    const std::optional<long long> period = WholeNumber(strPeriod);
    if (!quota || !period || *quota <= 0 || *period <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(*quota) / static_cast<double>(*period);
}

// One hierarchy that has the cpu controller: where it is mounted, and the process's group in
// it, as a folder of that mount.
struct CpuHierarchy {
    bool bVersion2 = false;
    std::string strMountPoint;
    std::string strGroupFolder;
};

// The mount of a hierarchy ("cgroup2", or "cgroup" with the cpu controller among its
// options), as its mount point and the part of the hierarchy it shows.
std::optional<std::pair<std::string, std::string>> FindMount(const std::string& strMountInfo,
                                                             bool bVersion2) {
    for (const MountLine& mount : ParseMountTable(strMountInfo)) {
        bool bMatch = false;
        if (bVersion2) {
            bMatch = mount.strType == "cgroup2";
        } else if (mount.strType == "cgroup") {
            bMatch = std::find(mount.superOptions.begin(), mount.superOptions.end(), "cpu") !=
                     mount.superOptions.end();
        }
        if (bMatch) {
            return std::make_pair(mount.strMountPoint, mount.strRoot);
        }
    }
    return std::nullopt;
}

std::optional<CpuHierarchy> FindCpuHierarchy(const ReadTextFile& readText) {
    const std::optional<std::string> cgroup = readText("/proc/self/cgroup");
    const std::optional<std::string> mountInfo = readText("/proc/self/mountinfo");
    if (!cgroup || !mountInfo) {
        return std::nullopt;
    }
    // "ID:controllers:path": v1 names its controllers, v2 is "0::path". A v1 cpu controller
    // is the one that limits; v2 counts where no v1 hierarchy has it.
    std::optional<std::string> strV1Path;
    std::optional<std::string> strV2Path;
    for (const std::string& strLine : SplitText(*cgroup, '\n')) {
        const std::size_t nFirst = strLine.find(':');
        const std::size_t nSecond =
            nFirst == std::string::npos ? std::string::npos : strLine.find(':', nFirst + 1);
        if (nSecond == std::string::npos) {
            continue;
        }
        const std::string strControllers = strLine.substr(nFirst + 1, nSecond - nFirst - 1);
        const std::string strPath = strLine.substr(nSecond + 1);
        const std::vector<std::string> controllers = SplitText(strControllers, ',');
        if (strLine.compare(0, nFirst, "0") == 0 && strControllers.empty()) {
            strV2Path = strPath;
        } else if (std::find(controllers.begin(), controllers.end(), "cpu") != controllers.end()) {
            strV1Path = strPath;
        }
    }
    for (const bool bVersion2 : {false, true}) {
        const std::optional<std::string>& strPath = bVersion2 ? strV2Path : strV1Path;
        if (!strPath) {
            continue;
        }
        const auto mount = FindMount(*mountInfo, bVersion2);
        if (!mount) {
            continue;
        }
        const auto& [strMountPoint, strRoot] = *mount;
        // Inside a cgroup namespace both read "/"; a mount of part of the hierarchy shows
        // the group below the part's root. A group outside what is mounted cannot be read.
        std::string strBelow = *strPath;
        if (strRoot != "/") {
            if (strBelow.compare(0, strRoot.size(), strRoot) != 0) {
                continue;
            }
            strBelow.erase(0, strRoot.size());
        }
        return CpuHierarchy{bVersion2, strMountPoint, strBelow};
    }
    return std::nullopt;
}

std::optional<double> GroupQuota(const CpuHierarchy& hierarchy, const std::string& strFolder,
                                 const ReadTextFile& readText) {
    if (hierarchy.bVersion2) {
        const std::optional<std::string> cpuMax = readText(strFolder + "/cpu.max");
        return cpuMax ? CpuMaxProcessors(*cpuMax) : std::nullopt;
    }
    const std::optional<std::string> quota = readText(strFolder + "/cpu.cfs_quota_us");
    const std::optional<std::string> period = readText(strFolder + "/cpu.cfs_period_us");
    return quota && period ? CfsQuotaProcessors(*quota, *period) : std::nullopt;
}

std::optional<std::string> ReadWholeFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return text.str();
}

}  // namespace

std::optional<double> CpuMaxProcessors(const std::string& strCpuMax) {
    const std::vector<std::string> words = Words(strCpuMax);
    if (words.size() != 2 || words[0] == "max") {
        return std::nullopt;
    }
    return Quota(words[0], words[1]);
}

std::optional<double> CfsQuotaProcessors(const std::string& strQuota,
                                         const std::string& strPeriod) {
    const std::vector<std::string> quota = Words(strQuota);
    const std::vector<std::string> period = Words(strPeriod);
    if (quota.size() != 1 || period.size() != 1) {
        return std::nullopt;
    }
    return Quota(quota[0], period[0]);
}

unsigned UsableProcessorsFrom(unsigned nAffinity, const ReadTextFile& readText) {
    unsigned nUsable = nAffinity;
    if (nUsable == 0) {
        const long nOnline = ::sysconf(_SC_NPROCESSORS_ONLN);
        nUsable = nOnline > 0 ? static_cast<unsigned>(nOnline) : 1;
    }
    // No quota takes a process below one processor: the control group's files are not read.
    if (nUsable <= 1) {
        return 1;
    }
    if (const std::optional<CpuHierarchy> hierarchy = FindCpuHierarchy(readText)) {
        // Each ancestor's limit holds for every group below it.
        std::string strGroup = hierarchy->strGroupFolder;
        while (true) {
            while (strGroup.size() > 1 && strGroup.back() == '/') {
                strGroup.pop_back();
            }
            const std::string strFolder = strGroup == "/" || strGroup.empty()
                                              ? hierarchy->strMountPoint
                                              : hierarchy->strMountPoint + strGroup;
            if (const std::optional<double> quota = GroupQuota(*hierarchy, strFolder, readText)) {
                // Half a processor's worth still runs one thread; two need two whole ones.
                const double dWhole = std::max(1.0, std::floor(*quota));
                nUsable = std::min(nUsable, static_cast<unsigned>(std::min(dWhole, 1e6)));
            }
            const std::size_t nSlash = strGroup.find_last_of('/');
            if (strGroup.empty() || strGroup == "/" || nSlash == std::string::npos) {
                break;
            }
            strGroup.erase(nSlash == 0 ? 1 : nSlash);
        }
    }
    return std::max(1u, nUsable);
}

unsigned UsableProcessors() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    unsigned nAffinity = 0;
    if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
        nAffinity = static_cast<unsigned>(CPU_COUNT(&mask));
    }
    return UsableProcessorsFrom(nAffinity, ReadWholeFile);
}
