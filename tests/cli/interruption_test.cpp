#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_host.h"
#include "cli/interruption.h"
#include "core/core.h"
#include "core/creation_run.h"
#include "tests/core/fakes.h"

namespace {

// Raises the flag during the nth write, as a signal arriving while that block is in flight.
class CFlagDuringWrite final : public IFileSystem {
public:
    CFlagDuringWrite(IFileSystem& inner, std::atomic<bool>& bFlag, uint64_t qwNth)
        : m_inner(inner), m_bFlag(bFlag), m_qwNth(qwNth) {}

    OpenResult CreateNew(const std::string& strPath) override {
        OpenResult opened = m_inner.CreateNew(strPath);
        if (opened.pFile) {
            opened.pFile = std::make_unique<CFile>(std::move(opened.pFile), *this);
        }
        return opened;
    }
    OpenResult OpenExisting(const std::string& strPath) override {
        return m_inner.OpenExisting(strPath);
    }
    SpaceFacts GetSpaceFacts(const std::string& strPath) override {
        return m_inner.GetSpaceFacts(strPath);
    }
    std::string ErrorText(std::error_code error) override { return m_inner.ErrorText(error); }

private:
    class CFile final : public IFile {
    public:
        CFile(std::unique_ptr<IFile> pInner, CFlagDuringWrite& owner)
            : m_pInner(std::move(pInner)), m_owner(owner) {}
        std::error_code Write(const void* pData, std::size_t nBytes) override {
            if (++m_owner.m_qwWrites == m_owner.m_qwNth) {
                m_owner.m_bFlag.store(true);
            }
            return m_pInner->Write(pData, nBytes);
        }
        std::error_code SetLength(uint64_t qwLength) override {
            return m_pInner->SetLength(qwLength);
        }
        std::error_code GetLength(uint64_t& qwLength) override {
            return m_pInner->GetLength(qwLength);
        }
        uint64_t BytesWritten() const override { return m_pInner->BytesWritten(); }
        std::error_code Close() override { return m_pInner->Close(); }

    private:
        std::unique_ptr<IFile> m_pInner;
        CFlagDuringWrite& m_owner;
    };

    IFileSystem& m_inner;
    std::atomic<bool>& m_bFlag;
    const uint64_t m_qwNth;
    std::atomic<uint64_t> m_qwWrites{0};
};

// Whatever fills the blocks, one thread or two, the run ends after the write in flight: the
// file holds the whole blocks of the writes made, nothing is cut, and no error line is printed.
TEST(Interruption, TheRunStopsAfterTheBlockInFlightAndReportsNoError) {
    const std::string PATH = "/data/f";
    for (const bool bRandom : {false, true}) {
        for (const uint64_t qwNth : {1u, 5u, 64u, 150u}) {
            SCOPED_TRACE(testing::Message()
                         << (bRandom ? "random" : "zeros") << ", flag in write " << qwNth);
            std::atomic<bool> bFlag{false};
            CFakeDisk disk;
            CFakeFileSystem fake(disk);
            CFlagDuringWrite flagging(fake, bFlag, qwNth);
            CInterruptibleFileSystem fileSystem(flagging, bFlag);
            std::FILE* pErrors = std::tmpfile();
            ASSERT_NE(pErrors, nullptr);
            CProgressLine progress(false, 0);
            CCliHost host(PATH, false, progress, pErrors);

            // 800 blocks and a tail: enough for two threads.
            const uint64_t qwTotal = 800 * CREATE_BLOCK_SIZE + 100;
            const CreationOutcome outcome =
                RunCreation(CreationRequest{PATH, qwTotal, bRandom, false}, fileSystem, host,
                            SeedFromNumber(9));

            EXPECT_TRUE(host.Interrupted());
            EXPECT_EQ(host.Errors(), 0u);
            EXPECT_EQ(std::ftell(pErrors), 0L);
            const uint64_t qwBytes = qwNth * WRITE_BATCH_BLOCKS * CREATE_BLOCK_SIZE;
            EXPECT_EQ(outcome.qwBytesWritten, qwBytes);
            EXPECT_EQ(disk.files[PATH].size(), qwBytes);
            for (const std::string& strCall : disk.calls) {
                EXPECT_NE(strCall.rfind("length", 0), 0u) << strCall;
            }
            EXPECT_EQ(disk.calls.back(), "close");
            std::fclose(pErrors);
        }
    }
}

TEST(Interruption, TheFlagRefusesWritesWithItsOwnTextAndPassesTheRestThrough) {
    std::atomic<bool> bFlag{false};
    CFakeDisk disk;
    CFakeFileSystem fake(disk);
    CInterruptibleFileSystem fileSystem(fake, bFlag);
    OpenResult opened = fileSystem.CreateNew("f");
    ASSERT_NE(opened.pFile, nullptr);
    const char data[3] = {1, 2, 3};
    EXPECT_FALSE(opened.pFile->Write(data, 3));
    bFlag.store(true);
    const std::error_code error = opened.pFile->Write(data, 3);
    EXPECT_EQ(error, InterruptedError());
    EXPECT_EQ(fileSystem.ErrorText(error), INTERRUPTED_TEXT);
    EXPECT_EQ(opened.pFile->BytesWritten(), 3u);
    EXPECT_FALSE(opened.pFile->SetLength(10));
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    EXPECT_EQ(fileSystem.ErrorText(denied), fake.ErrorText(denied));
}

std::string Contents(std::FILE* pStream) {
    std::fflush(pStream);
    std::rewind(pStream);
    std::string strText;
    for (int c; (c = std::fgetc(pStream)) != EOF;) {
        strText += static_cast<char>(c);
    }
    return strText;
}

// The window's error texts reach the error line as they stand, once each, and the first
// error's code is kept for the report; --force answers the question.
TEST(CliHost, ErrorsBecomeLinesOnceEachAndForceAnswersTheOverwriteQuestion) {
    const std::error_code full(ENOSPC, std::system_category());
    for (const bool bForce : {false, true}) {
        std::FILE* pErrors = std::tmpfile();
        ASSERT_NE(pErrors, nullptr);
        CProgressLine progress(false, 0);
        CCliHost host("dir/f", bForce, progress, pErrors);
        EXPECT_EQ(host.AskYesNo(OVERWRITE_QUESTION), bForce);
        // A failed block, then the tail after it, with the same error.
        host.ShowErrorBox(full, "No space left on device");
        host.ShowErrorBox(full, "No space left on device");
        host.ShowErrorBox({}, "Another.");
        const std::string strRefused =
            bForce ? "" : "vantor-cli: dir/f: File exists (--force overwrites it)\n";
        EXPECT_EQ(Contents(pErrors), strRefused +
                                         "vantor-cli: dir/f: No space left on device\n"
                                         "vantor-cli: dir/f: Another.\n");
        EXPECT_EQ(host.Errors(), bForce ? 2u : 3u);
        ASSERT_TRUE(host.FirstError());
        EXPECT_EQ(host.FirstError()->error,
                  bForce ? full : std::make_error_code(std::errc::file_exists));
        EXPECT_FALSE(host.Interrupted());
        std::fclose(pErrors);
    }
}

CProgressLine::Clock::time_point g_now;
CProgressLine::Clock::time_point FakeNow() {
    return g_now;
}

// The run steps once per block; the line counts bytes.
TEST(CliHost, ProgressIsCountedInBytes) {
    std::FILE* pStream = std::tmpfile();
    ASSERT_NE(pStream, nullptr);
    g_now = CProgressLine::Clock::time_point{} + std::chrono::hours(1);
    const uint64_t qwTotal = 64ULL * CREATE_BLOCK_SIZE;
    CProgressLine progress(true, qwTotal, pStream, &FakeNow);
    CCliHost host("f", false, progress, pStream);
    g_now += std::chrono::seconds(1);
    for (int n = 0; n < 16; ++n) {
        host.StepProgress();
    }
    std::string strDrawn(1, '\r');
    strDrawn += FormatProgress(qwTotal / 4, qwTotal, 1.0);
    EXPECT_EQ(Contents(pStream), strDrawn);
    std::fclose(pStream);
}

// Exits 0 from a child that survives what fn does, so that a death by a signal is seen.
template <typename Fn>
int StatusOfChild(Fn fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        fn();
        std::_Exit(0);
    }
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    return nStatus;
}

// The first signal only raises the flag; the second ends the process at once; after the report
// the process ends by the first one, as if it had never been caught.
TEST(InterruptHandlers, TheSecondSignalEndsAtOnceAndTheFirstEndsTheProcessAfterTheReport) {
    int nStatus = StatusOfChild([] {
        InstallInterruptHandlers();
        ::raise(SIGINT);
        if (!g_bInterrupted.load() || InterruptSignal() != SIGINT) {
            std::_Exit(1);
        }
        ::raise(SIGINT);
    });
    EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGINT) << nStatus;

    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        nStatus = StatusOfChild([nSignal] {
            InstallInterruptHandlers();
            ::raise(nSignal);
            // The other one does not change which signal the process ends by.
            ::raise(nSignal == SIGINT ? SIGTERM : SIGINT);
            EndByInterruptSignal();
            std::_Exit(1);
        });
        EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == nSignal) << nStatus;
    }
    // Without a signal it returns.
    nStatus = StatusOfChild([] {
        InstallInterruptHandlers();
        EndByInterruptSignal();
    });
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
}

// A background job or nohup ignores SIGINT on purpose: it stays ignored; SIGTERM still counts.
TEST(InterruptHandlers, ASignalIgnoredAtEntryStaysIgnored) {
    const int nStatus = StatusOfChild([] {
        ::signal(SIGINT, SIG_IGN);
        InstallInterruptHandlers();
        ::raise(SIGINT);
        if (g_bInterrupted.load()) {
            std::_Exit(1);
        }
        ::raise(SIGTERM);
        if (InterruptSignal() != SIGTERM) {
            std::_Exit(1);
        }
    });
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
}

// A file that records its syncs and closes, and may fail a sync.
class CSyncRecordingFile final : public IFile {
public:
    CSyncRecordingFile(std::vector<std::string>& calls, std::error_code syncError)
        : m_calls(calls), m_syncError(syncError) {}
    std::error_code Write(const void*, std::size_t) override { return {}; }
    std::error_code SetLength(uint64_t) override { return {}; }
    std::error_code GetLength(uint64_t& qwLength) override {
        qwLength = 0;
        return {};
    }
    uint64_t BytesWritten() const override { return 0; }
    std::error_code Close() override {
        if (!m_bClosed) {
            m_bClosed = true;
            m_calls.push_back("close");
        }
        return {};
    }
    std::error_code Sync() override {
        m_calls.push_back("sync");
        return m_syncError;
    }

private:
    std::vector<std::string>& m_calls;
    std::error_code m_syncError;
    bool m_bClosed = false;
};

class CSyncRecordingFileSystem final : public IFileSystem {
public:
    std::vector<std::string> calls;
    std::error_code syncError;
    OpenResult CreateNew(const std::string&) override {
        return {std::make_unique<CSyncRecordingFile>(calls, syncError), {}};
    }
    OpenResult OpenExisting(const std::string& strPath) override { return CreateNew(strPath); }
    SpaceFacts GetSpaceFacts(const std::string&) override { return {}; }
    std::string ErrorText(std::error_code error) override { return error.message(); }
};

// --sync: the close waits for the medium first, and a failure there is the close's error,
// the file closed all the same; never after the signal, and not at all without --sync.
TEST(Interruption, SyncAtCloseIsDoneOnceAndItsFailureIsTheClosesError) {
    struct Case {
        bool bSync;
        bool bFlag;
        std::error_code syncError;
        std::vector<std::string> calls;
        bool bSynced;
    };
    const std::error_code failed(EIO, std::system_category());
    const Case cases[] = {
        {false, false, {}, {"close"}, false},
        {true, false, {}, {"sync", "close"}, true},
        {true, false, failed, {"sync", "close"}, false},
        {true, true, {}, {"close"}, false},
    };
    for (const Case& c : cases) {
        std::atomic<bool> bFlag{c.bFlag};
        CSyncRecordingFileSystem inner;
        inner.syncError = c.syncError;
        CInterruptibleFileSystem fileSystem(inner, bFlag, c.bSync);
        OpenResult opened = fileSystem.CreateNew("f");
        ASSERT_NE(opened.pFile, nullptr);
        EXPECT_EQ(opened.pFile->Close(), c.syncError);
        EXPECT_EQ(opened.pFile->Close(), std::error_code());
        EXPECT_EQ(inner.calls, (std::vector<std::string>(c.calls.begin(), c.calls.end())))
            << c.bSync << c.bFlag;
        EXPECT_EQ(fileSystem.Synced(), c.bSynced);
    }
    // A file that cannot sync does not claim it.
    std::vector<std::string> calls;
    CSyncRecordingFile file(calls, {});
    EXPECT_EQ(file.IFile::Sync(), std::errc::operation_not_supported);
}

// The run hands its errors over with their codes, so the line and the JSON's errno come from
// the code, not from the text: a failed block and its tail (one line), a size too large, a
// length not kept (no errno names it).
TEST(CliHost, TheRunsErrorsArriveWithTheirCodes) {
    const std::error_code full(ENOSPC, std::system_category());
    struct Case {
        const char* szName;
        uint64_t qwTotal;
        std::error_code first;
        uint64_t nLines;
    };
    const Case cases[] = {
        {"full disk", 3 * CREATE_BLOCK_SIZE + 10, full, 1},
        {"too large", 2000, std::make_error_code(std::errc::file_too_large), 1},
        {"length not kept", 1000, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CFakeDisk disk;
        if (c.first == full) {
            disk.writeErrors = {{}, full, full};
        } else if (c.first) {
            disk.qwLargestLength = 1000;
        } else {
            disk.keptLength = 0;
        }
        CFakeFileSystem fake(disk);
        std::atomic<bool> bFlag{false};
        CInterruptibleFileSystem fileSystem(fake, bFlag);
        std::FILE* pErrors = std::tmpfile();
        ASSERT_NE(pErrors, nullptr);
        CProgressLine progress(false, 0);
        CCliHost host("f", false, progress, pErrors);
        RunCreation(CreationRequest{"f", c.qwTotal, false, c.first != full}, fileSystem, host,
                    SeedFromNumber(1));
        ASSERT_TRUE(host.FirstError());
        EXPECT_EQ(host.FirstError()->error, c.first);
        EXPECT_EQ(host.Errors(), c.nLines) << Contents(pErrors);
        std::fclose(pErrors);
    }
}

}  // namespace
