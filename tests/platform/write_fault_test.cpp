// Writes that stop part-way through a write call of several blocks, on a real file system that
// takes bytes only up to a chosen offset (served through FUSE by tests/support/fault_fs.py):
// the file keeps exactly the bytes the run reports, the start of its content.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/core.h"
#include "core/creation_run.h"
#include "core/random_stream.h"
#include "platform/posix_file_system.h"
#include "tests/platform/fuse_fat_volume.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/fuse_server.h"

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

    const std::string& WhyNot() const { return m_strWhyNot; }
    std::string PathOf(const std::string& strName) const { return m_strRoot + "/" + strName; }

private:
    std::string Serve(const std::string& strStopAt, const char* szErrno) {
        switch (m_server.Start({"/usr/bin/python3", VANTOR_FAULT_FS, m_strRoot, strStopAt, szErrno},
                               m_strRoot, false)) {
            case FuseMount::Mounted:
                return {};
            case FuseMount::NoProcess:
                return "needs a process for the FUSE server";
            case FuseMount::ServerLeft:
                return "needs FUSE: the fault server could not mount";
            case FuseMount::TimedOut:
                break;
        }
        return "needs FUSE: the fault server did not mount within 10 s";
    }

    std::string m_strRoot;
    std::string m_strWhyNot;
    CFuseServer m_server;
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
