// Writes that stop part-way through a write call of several blocks, on a real file system that
// takes bytes only up to a chosen offset (served through FUSE by tests/support/fault_fs.py):
// the file keeps exactly the bytes the run reports, the start of its content.
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "core/creation_run.h"
#include "core/random_stream.h"
#include "platform/posix_file_system.h"
#include "platform/retry_on_signal.h"
#include "tests/platform/fuse_fat_volume.h"
#include "tests/platform/platform_test_support.h"

namespace {

// The faulty file system mounted at a folder of strFolder until destroyed.
class CFaultVolume {
public:
    CFaultVolume(const std::string& strFolder, uint64_t qwStopAt, const char* szErrno)
        : m_strRoot(strFolder + "/faulty") {
        if (!std::filesystem::exists("/dev/fuse")) {
            m_strWhyNot = "needs /dev/fuse to mount through FUSE";
            return;
        }
        if (RunQuietly({"/usr/bin/python3", "-c", "import fusepy"}) != 0) {
            m_strWhyNot = "needs fusepy (the Debian package python3-fusepy) to serve the mount";
            return;
        }
        m_strWhyNot = WhyNoMountNamespace();
        if (!m_strWhyNot.empty()) {
            return;
        }
        std::filesystem::create_directory(m_strRoot);
        m_strWhyNot = Serve(std::to_string(qwStopAt), szErrno);
    }

    // The server leaves once its mount is gone; where it does not, it is told to.
    ~CFaultVolume() {
        if (m_pidServer <= 0) {
            return;
        }
        if (::umount2(m_strRoot.c_str(), 0) != 0) {
            ::umount2(m_strRoot.c_str(), MNT_DETACH);
        }
        ::kill(m_pidServer, SIGTERM);
        int nStatus = 0;
        RetryOnSignal([&] { return ::waitpid(m_pidServer, &nStatus, 0); });
    }
    CFaultVolume(const CFaultVolume&) = delete;
    CFaultVolume& operator=(const CFaultVolume&) = delete;

    const std::string& WhyNot() const { return m_strWhyNot; }
    std::string PathOf(const std::string& strName) const { return m_strRoot + "/" + strName; }

private:
    // Bound to this process's life: where a test dies, its server ends with it.
    std::string Serve(const std::string& strStopAt, const char* szErrno) {
        const std::string strServer = VANTOR_FAULT_FS;
        std::vector<const char*> argv = {"/usr/bin/python3", strServer.c_str(), m_strRoot.c_str(),
                                         strStopAt.c_str(), szErrno, nullptr};
        const pid_t pidParent = ::getpid();
        m_pidServer = ::fork();
        if (m_pidServer == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != pidParent) {
                ::_exit(1);
            }
            const int nNull = ::open("/dev/null", O_WRONLY);
            ::dup2(nNull, 1);
            ::execv(argv[0], const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        if (m_pidServer < 0) {
            return "needs a process for the FUSE server";
        }
        for (int nTry = 0; nTry < 1000; ++nTry) {
            struct statfs info {};
            if (::statfs(m_strRoot.c_str(), &info) == 0 &&
                static_cast<uint32_t>(info.f_type) == FUSE_SUPER_MAGIC) {
                return {};
            }
            int nStatus = 0;
            if (::waitpid(m_pidServer, &nStatus, WNOHANG) == m_pidServer) {
                m_pidServer = -1;
                return "needs FUSE: the fault server could not mount";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "needs FUSE: the fault server did not mount within 10 s";
    }

    std::string m_strRoot;
    std::string m_strWhyNot;
    pid_t m_pidServer = -1;
};

RandomSeed FaultSeed() {
    RandomSeed seed{};
    for (std::size_t n = 0; n < seed.size(); ++n) {
        seed[n] = 0x9E3779B97F4A7C15ULL * (n + 3);
    }
    return seed;
}

class CWriteFaultTest : public CTempFolderTest {};

// Each stop lies inside a write of several blocks: the server takes the bytes before it, the
// kernel reports that short write, and the rest of the write fails; the tail after it fails too.
TEST_F(CWriteFaultTest, AWriteStoppedInsideABatchLeavesExactlyTheReportedBytesOfTheContent) {
    struct Case {
        const char* szName;
        uint64_t qwStopAt;
        const char* szErrno;
        int nErrno;
    };
    const Case cases[] = {
        {"a failed sector inside the first batch's third block", 2 * 32768 + 5000, "EIO", EIO},
        {"a full disk one byte into the second batch", 4 * 32768 + 1, "ENOSPC", ENOSPC},
    };
    const uint64_t qwTotal = 10 * 32768 + 100;
    for (const Case& c : cases) {
        for (const bool bRandom : {false, true}) {
            SCOPED_TRACE(std::string(c.szName) + (bRandom ? ", random" : ", zeros"));
            CFaultVolume volume(m_strFolder, c.qwStopAt, c.szErrno);
            if (!volume.WhyNot().empty()) {
                GTEST_SKIP() << volume.WhyNot();
            }
            const std::string strPath = volume.PathOf("f");
            CRecordingHost host;
            CPosixFileSystem fileSystem;
            CreationRequest request{strPath, qwTotal, bRandom, false};
            const CreationOutcome outcome = RunCreation(request, fileSystem, host, FaultSeed());

            const std::string strError = std::strerror(c.nErrno);
            EXPECT_EQ(Dialogs(host), "error: " + strError + "\nerror: " + strError + "\n");
            EXPECT_EQ(outcome.qwBytesWritten, c.qwStopAt);
            EXPECT_EQ(host.nSteps, c.qwStopAt / 32768);
            std::string strExpected(c.qwStopAt, '\0');
            if (bRandom) {
                CRandomStream(FaultSeed())
                    .Fill(reinterpret_cast<uint8_t*>(strExpected.data()), strExpected.size());
            }
            EXPECT_TRUE(ReadBytes(strPath) == strExpected)
                << ReadBytes(strPath).size() << " bytes, not the " << c.qwStopAt << " reported";
        }
    }
}

}  // namespace
