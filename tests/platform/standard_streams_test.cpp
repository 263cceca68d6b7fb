#include "platform/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>

#include "tests/platform/platform_test_support.h"

namespace {

// What a descriptor leads to, told by the file's identity rather than its path, which an
// emulator's root prefix would change.
std::string TargetOf(int nFd) {
    struct stat fdStat {};
    if (::fstat(nFd, &fdStat) != 0) {
        return "closed";
    }
    for (const char* szPath : {"/dev/null", "/"}) {
        struct stat pathStat {};
        if (::stat(szPath, &pathStat) == 0 && pathStat.st_dev == fdStat.st_dev &&
            pathStat.st_ino == fdStat.st_ino) {
            return szPath;
        }
    }
    return "elsewhere";
}

class CStandardStreamsTest : public CTempFolderTest {};

// In a child, whose streams the test may close: the guard's answer, where the streams then
// lead, and the descriptor the next file gets.
TEST_F(CStandardStreamsTest, EachClosedStreamLeadsToDevNullAndNoFileTakesItsPlace) {
    struct Case {
        const char* szName;
        unsigned nToClose;
        bool bWithoutDev;  // /dev hidden, as in a chroot that has none
        std::string strTargets;
    };
    const std::string strNull = "/dev/null ";
    const Case cases[] = {
        {"none closed", 0, false, ""},
        {"stdin", STANDARD_INPUT_CLOSED, false, strNull},
        {"stdout", STANDARD_OUTPUT_CLOSED, false, strNull},
        {"stderr", STANDARD_ERROR_CLOSED, false, strNull},
        {"stdout and stderr", STANDARD_OUTPUT_CLOSED | STANDARD_ERROR_CLOSED, false, strNull},
        {"all three", 7, false, strNull},
        // A folder takes the place: reads and writes on it fail.
        {"all three, no /dev", 7, true, "/ "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string strFile = PathOf("file" + std::to_string(&c - cases) + ".bin");
        const ChildResult child = RunInChild([&]() -> std::string {
            if (c.bWithoutDev) {
                if (std::string strWhy = MountPrivately("tmpfs", "/dev", "size=4k");
                    !strWhy.empty()) {
                    return strWhy;
                }
            }
            // The report must get out whatever is closed: it goes through a pipe above 2.
            for (int nFd = 0; nFd <= 2; ++nFd) {
                if ((c.nToClose & (1u << nFd)) != 0) {
                    ::close(nFd);
                }
            }
            std::string strReport = std::to_string(OpenClosedStandardStreams()) + "|";
            // Only the streams that were closed: the others are the test's own.
            for (int nFd = 0; nFd <= 2; ++nFd) {
                if ((c.nToClose & (1u << nFd)) != 0) {
                    strReport += TargetOf(nFd) + " ";
                }
            }
            const int nFile = ::open(strFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const std::string strFileAt = nFile < 0   ? std::strerror(errno)
                                          : nFile > 2 ? "above 2"
                                                      : "on a stream";
            ::close(nFile);
            return strReport + "|" + strFileAt;
        });
        ASSERT_TRUE(child.bExited) << child.strReport;
        if (child.strReport.rfind("skip:", 0) == 0) {
            std::cout << child.strReport << "\n";
            continue;
        }
        std::string strMoved;
        for (int nFd = 0; nFd <= 2; ++nFd) {
            if ((c.nToClose & (1u << nFd)) != 0) {
                strMoved += c.strTargets;
            }
        }
        EXPECT_EQ(child.strReport, std::to_string(c.nToClose) + "|" + strMoved + "|above 2");
    }
}

// Told by the file itself, not its name: through a link, or opened for appending.
TEST_F(CStandardStreamsTest, AStreamLeadsToTheRegularFileItWasOpenedOn) {
    const std::string strFile = PathOf("f");
    const std::string strOther = PathOf("other");
    const std::string strLink = PathOf("link");
    WriteBytes(strFile, "old");
    WriteBytes(strOther, "old");
    ASSERT_EQ(::symlink(strFile.c_str(), strLink.c_str()), 0);
    const int nFd = ::open(strFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(nFd, 0);
    EXPECT_TRUE(StreamLeadsTo(nFd, strFile));
    EXPECT_TRUE(StreamLeadsTo(nFd, strLink));
    EXPECT_FALSE(StreamLeadsTo(nFd, strOther));
    EXPECT_FALSE(StreamLeadsTo(nFd, PathOf("missing")));
    ::close(nFd);
    // Not a regular file: whatever else names it, nothing of a run can land there.
    const int nNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(nNull, 0);
    EXPECT_FALSE(StreamLeadsTo(nNull, "/dev/null"));
    ::close(nNull);
    EXPECT_FALSE(StreamLeadsTo(-1, strFile));
}

}  // namespace
