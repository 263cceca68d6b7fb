// How many processors this process may keep busy at once: those its affinity mask allows,
// and no more than its control group's CPU quota pays for. A machine's processor count says
// neither: a container, a service's quota or taskset gives a process less.
#pragma once

#include <functional>
#include <optional>
#include <string>

// The processors worth running threads on now; at least 1.
unsigned UsableProcessors();

// A file's whole text, or nothing where it cannot be read.
using ReadTextFile = std::function<std::optional<std::string>(const std::string& strPath)>;

// The same from the affinity mask's count (0 when unknown) and the files of /proc and the
// control group file systems as readText gives them: the tightest quota of the process's
// group and its ancestors, in whole processors, bounds the mask. Files that are missing or
// unreadable limit nothing.
unsigned UsableProcessorsFrom(unsigned nAffinity, const ReadTextFile& readText);

// A quota in processors: cgroup v2's cpu.max ("max 100000", "50000 100000"), and v1's
// cpu.cfs_quota_us and cpu.cfs_period_us ("-1" for none). Nothing for no limit or a text
// that is not one.
std::optional<double> CpuMaxProcessors(const std::string& strCpuMax);
std::optional<double> CfsQuotaProcessors(const std::string& strQuota, const std::string& strPeriod);
