// The real vantor-bench where the system has no entropy source: getrandom refused (a seccomp
// filter) and no /dev/urandom (an empty /dev in a mount namespace of the child's own).
#include <fcntl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <set>
#include <string>

#include "tests/platform/platform_test_support.h"
#include "tests/support/refused_system_call.h"

namespace {

// From here on getrandom fails with ENOSYS, as on a kernel without it.
std::string RefuseGetRandom() {
    const std::string strWhy = RefuseSystemCall(SYS_getrandom);
    return strWhy.empty() ? strWhy : "skip: " + strWhy;
}

class CNoEntropyRunTest : public CTempFolderTest {};

TEST_F(CNoEntropyRunTest, TwoRandomRunsStillDiffer) {
    std::string strSkip;
    for (const char* szName : {"first.bin", "second.bin"}) {
        const std::string strPath = PathOf(szName);
        const ChildResult child = RunInChild([&]() -> std::string {
            const int nNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (std::string strWhy = MountPrivately("tmpfs", "/dev", "size=4k"); !strWhy.empty()) {
                return strWhy;
            }
            if (std::string strWhy = RefuseGetRandom(); !strWhy.empty()) {
                return strWhy;
            }
            // Under an emulator the filter may not reach the calls: then the test shows nothing.
            unsigned char cByte = 0;
            if (::syscall(SYS_getrandom, &cByte, 1, 0) >= 0 ||
                ::access("/dev/urandom", F_OK) == 0) {
                return "skip: the entropy sources could not be taken away";
            }
            ::dup2(nNull, STDOUT_FILENO);
            ::execl(VANTOR_BENCH_PATH, "vantor-bench", "--random", "1", "Mb", strPath.c_str(),
                    static_cast<char*>(nullptr));
            return std::string("exec: ") + std::strerror(errno);
        });
        if (child.strReport.rfind("skip:", 0) == 0) {
            strSkip = child.strReport;
            break;
        }
        ASSERT_TRUE(child.bExited) << child.strReport;
        ASSERT_EQ(child.nExitCode, 0) << child.strReport;
        ASSERT_EQ(child.strReport, "");
    }
    if (!strSkip.empty()) {
        GTEST_SKIP() << strSkip;
    }
    const std::string strFirst = ReadBytes(PathOf("first.bin"));
    const std::string strSecond = ReadBytes(PathOf("second.bin"));
    ASSERT_EQ(strFirst.size(), 1024000u);
    ASSERT_EQ(strSecond.size(), 1024000u);
    EXPECT_TRUE(strFirst != strSecond) << "the two runs wrote the same bytes";
    EXPECT_FALSE(IsAllZero(strFirst));
    // Nor does a lane repeat another: every 64-byte chunk of the first block differs.
    std::set<std::string> chunks;
    for (std::size_t nAt = 0; nAt < 32768; nAt += 64) {
        chunks.insert(strFirst.substr(nAt, 64));
    }
    EXPECT_EQ(chunks.size(), 32768u / 64);
}

}  // namespace
