/*
 * Checks how many processors a process may use, given its affinity count and the CPU quotas of its
 * cgroups. Most tests pass a count and a file reader to UsableProcessorsFrom, so made-up /proc and
 * /sys contents take the whole path from group and mount table to quota without touching the
 * machine. The quota parsers are also tested alone on raw text. Only the last test relies on the
 * real affinity mask, which it narrows for its own thread and then puts back.
 */
#include "platform/processor_budget.h"

#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using Files = std::map<std::string, std::string>;

// The lambda captures the map by copy, so the reader stays valid after the argument is gone, as
// with the temporary in From({}). A path not in the map yields nullopt, which is how a case
// expresses a file that can't be read; an empty string would instead mean a file that exists with
// no text.
ReadTextFile From(const Files& files) {
    return [files](const std::string& strPath) -> std::optional<std::string> {
        const auto found = files.find(strPath);
        if (found == files.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

// In a mountinfo line the fourth field is the part of the hierarchy that is mounted and the fifth
// is where. Here the fourth is "/", so a group's path is appended unchanged to /sys/fs/cgroup. The
// file system type comes after the lone dash.
const std::string V2_MOUNT =
    "24 1 0:22 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
    "rw,nsdelegate\n";
// Each v1 line names its controllers in the last field. The memory line has the same type as the
// cpu line, so type alone can't pick the mount that holds the quota.
const std::string V1_MOUNT =
    "30 25 0:26 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:12 - cgroup cgroup rw,cpu,cpuacct\n"
    "31 25 0:27 / /sys/fs/cgroup/memory rw,nosuid shared:13 - cgroup cgroup rw,memory\n";
const std::string ROOT_MOUNT = "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/vda rw\n";

// nAffinity is a number of processors, not a bit mask: 15 means fifteen of them. Files lists what
// the reader can find; any other path fails to read.
struct Case {
    const char* szName;
    unsigned nAffinity;
    Files files;
    unsigned nUsable;
};

TEST(ProcessorBudgetTest, TheMaskBoundedByTheTightestQuotaInWholeProcessors) {
    // Both paths are a mount point followed by the group named in /proc/self/cgroup, so they hold
    // only for mounts whose root is "/". The cases with a partial mount spell out their paths
    // instead.
    const std::string strV2Group = "/sys/fs/cgroup/user.slice/app.scope";
    const std::string strV1Group = "/sys/fs/cgroup/cpu,cpuacct/docker/abc";
    // Fractions round down but never below one: 250000/100000 is 2.5 and gives 2, while
    // 50000/100000 is 0.5 and gives 1. Several cases plant a quota at a path that must not be
    // used. With /docker mounted, group /docker/abc becomes /abc below the mount and yields
    // 300000/100000 = 3; joining the full path would find the other file and yield 1. The two
    // hybrid cases also swap the order of the mounts, so the result can't depend on which is
    // listed first.
    const Case cases[] = {
        {"one processor", 1, {}, 1},
        {"two processors", 2, {}, 2},
        {"a mask of one on a larger machine",
         1,
         {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"/proc/self/mountinfo", ROOT_MOUNT + V2_MOUNT},
          {strV2Group + "/cpu.max", "max 100000\n"}},
         1},
        {"v2 without a limit",
         15,
         {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"/proc/self/mountinfo", ROOT_MOUNT + V2_MOUNT},
          {strV2Group + "/cpu.max", "max 100000\n"}},
         15},
        {"v2 half a processor",
         15,
         {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"/proc/self/mountinfo", ROOT_MOUNT + V2_MOUNT},
          {strV2Group + "/cpu.max", "50000 100000\n"}},
         1},
        {"v2 two and a half",
         15,
         {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"/proc/self/mountinfo", ROOT_MOUNT + V2_MOUNT},
          {strV2Group + "/cpu.max", "250000 100000\n"}},
         2},
        {"v2 a parent's limit",
         15,
         {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"/proc/self/mountinfo", ROOT_MOUNT + V2_MOUNT},
          {strV2Group + "/cpu.max", "max 100000\n"},
          {"/sys/fs/cgroup/user.slice/cpu.max", "100000 100000\n"}},
         1},
        {"v2 a quota above the mask",
         4,
         {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"/proc/self/mountinfo", ROOT_MOUNT + V2_MOUNT},
          {strV2Group + "/cpu.max", "800000 100000\n"}},
         4},
        {"v1 half a processor",
         15,
         {{"/proc/self/cgroup", "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n0::/\n"},
          {"/proc/self/mountinfo", ROOT_MOUNT + V1_MOUNT},
          {strV1Group + "/cpu.cfs_quota_us", "50000\n"},
          {strV1Group + "/cpu.cfs_period_us", "100000\n"}},
         1},
        {"v1 without a limit",
         15,
         {{"/proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n0::/\n"},
          {"/proc/self/mountinfo", ROOT_MOUNT + V1_MOUNT},
          {strV1Group + "/cpu.cfs_quota_us", "-1\n"},
          {strV1Group + "/cpu.cfs_period_us", "100000\n"}},
         15},
        // A container that sees its own group as the hierarchy's root.
        {"v1 the group mounted as the root",
         15,
         {{"/proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n"},
          {"/proc/self/mountinfo",
           "30 25 0:26 /docker/abc /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpuacct,cpu\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "200000\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         2},
        // A mount of part of the hierarchy shows the group below the part's root.
        {"v1 a part of the hierarchy mounted",
         15,
         {{"/proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n"},
          {"/proc/self/mountinfo",
           "30 25 0:26 /docker /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpuacct,cpu\n"},
          {"/sys/fs/cgroup/cpu/abc/cpu.cfs_quota_us", "300000\n"},
          {"/sys/fs/cgroup/cpu/abc/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/cpu/docker/abc/cpu.cfs_quota_us", "100000\n"},
          {"/sys/fs/cgroup/cpu/docker/abc/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v2 a part of the hierarchy mounted",
         15,
         {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"/proc/self/mountinfo",
           "24 1 0:22 /user.slice /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"/sys/fs/cgroup/app.scope/cpu.max", "300000 100000\n"},
          {"/sys/fs/cgroup/user.slice/app.scope/cpu.max", "100000 100000\n"}},
         3},
        // The group is outside what is mounted: nothing there is the group's.
        {"v1 the group outside the mounted part",
         15,
         {{"/proc/self/cgroup", "4:cpu,cpuacct:/system.slice/x\n"},
          {"/proc/self/mountinfo",
           "30 25 0:26 /docker /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpuacct,cpu\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "100000\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         15},
        // Hybrid: both hierarchies mounted, the cpu controller in v1's, so v1's quota is the
        // one the scheduler applies and v2's files, without the controller, say nothing.
        {"hybrid, v1's quota limits",
         15,
         {{"/proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n0::/user.slice\n"},
          {"/proc/self/mountinfo",
           ROOT_MOUNT + V1_MOUNT +
               "40 25 0:28 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
          {strV1Group + "/cpu.cfs_quota_us", "200000\n"},
          {strV1Group + "/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/unified/user.slice/cpu.max", "800000 100000\n"}},
         2},
        {"hybrid, v2's files limit nothing",
         15,
         {{"/proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n0::/user.slice\n"},
          {"/proc/self/mountinfo",
           ROOT_MOUNT + "40 25 0:28 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n" +
               V1_MOUNT},
          {strV1Group + "/cpu.cfs_quota_us", "-1\n"},
          {strV1Group + "/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/unified/user.slice/cpu.max", "50000 100000\n"}},
         15},
        {"no cgroup file",
         8,
         {{"/proc/self/mountinfo", ROOT_MOUNT + V2_MOUNT},
          {"/sys/fs/cgroup/cpu.max", "50000 100000\n"}},
         8},
        {"no quota files",
         8,
         {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"/proc/self/mountinfo", ROOT_MOUNT + V2_MOUNT}},
         8},
        {"no cgroup mounted",
         8,
         {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"/proc/self/mountinfo", ROOT_MOUNT},
          {strV2Group + "/cpu.max", "50000 100000\n"}},
         8},
        {"a quota that is not one",
         8,
         {{"/proc/self/cgroup", "0::/\n"},
          {"/proc/self/mountinfo", ROOT_MOUNT + V2_MOUNT},
          {"/sys/fs/cgroup/cpu.max", "fifty 100000\n"}},
         8},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the name tells which case failed.
    for (const Case& c : cases) {
        EXPECT_EQ(UsableProcessorsFrom(c.nAffinity, From(c.files)), c.nUsable) << c.szName;
    }
}

// No quota takes a process below one processor, so where the mask gives one, no file of the
// system is read at all.
TEST(ProcessorBudgetTest, AMaskOfOneReadsNoFile) {
    // Captured by reference below, so the count survives any copying of the reader.
    unsigned nReads = 0;
    const ReadTextFile counting = [&](const std::string&) -> std::optional<std::string> {
        ++nReads;
        return std::nullopt;
    };
    EXPECT_EQ(UsableProcessorsFrom(1, counting), 1u);
    EXPECT_EQ(nReads, 0u);
    // The same reader with a count of two shows that the counter does work, so the zero above
    // means something. Every read fails here, which leaves the count unreduced.
    EXPECT_EQ(UsableProcessorsFrom(2, counting), 2u);
    EXPECT_GT(nReads, 0u);
}

// An affinity of 0 stands for unknown. sysconf returns -1 on failure, so the expected value is
// raised to at least 1 before the cast, which would otherwise turn -1 into a huge unsigned number.
TEST(ProcessorBudgetTest, AnUnknownMaskCountsTheOnlineProcessors) {
    const long nOnline = ::sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_EQ(UsableProcessorsFrom(0, From({})), static_cast<unsigned>(std::max(1L, nOnline)));
}

// Exact comparison is sound because 0.5, 1.5 and 2.0 have exact binary forms. The inputs with and
// without a final newline show that it is optional.
TEST(ProcessorBudgetTest, QuotaTextsInProcessors) {
    EXPECT_EQ(CpuMaxProcessors("50000 100000\n"), 0.5);
    EXPECT_EQ(CpuMaxProcessors("200000 100000"), 2.0);
    // No limit and malformed text give the same empty result: the word max, a missing or zero
    // number, trailing characters in a number, and a third field.
    for (const char* szNone :
         {"max 100000\n", "", "50000", "0 100000", "50000 0", "5x 100000", "50000 100000 7"}) {
        EXPECT_EQ(CpuMaxProcessors(szNone), std::nullopt) << szNone;
    }
    // In v1 quota and period come from separate files, so either text can be missing on its own. A
    // quota of -1 is the kernel's way of saying unlimited.
    EXPECT_EQ(CfsQuotaProcessors("150000\n", "100000\n"), 1.5);
    EXPECT_EQ(CfsQuotaProcessors("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(CfsQuotaProcessors("", "100000\n"), std::nullopt);
    EXPECT_EQ(CfsQuotaProcessors("50000\n", "\n"), std::nullopt);
}

// The real mask: a thread held to one processor is given one, whatever the machine has.
TEST(ProcessorBudgetTest, AThreadHeldToOneProcessorHasOne) {
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_GE(UsableProcessors(), 1u);
    // Only an upper bound, since a cgroup quota on the machine running the test may lower the
    // result below the mask.
    EXPECT_LE(UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&saved)));
    int nFirst = 0;
    // Processor 0 may be outside the allowed set, and pinning to a processor that isn't allowed
    // could fail. The loop ends because a running thread's mask has at least one bit set.
    while (!CPU_ISSET(nFirst, &saved)) {
        ++nFirst;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(nFirst, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // The result is stored and checked only after the old mask is back, so later tests on this
    // thread don't inherit the narrow one. A value cached from the calls above would show up here
    // wherever they returned more than one.
    const unsigned nUsable = UsableProcessors();
    ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(nUsable, 1u);
}

}  // namespace
