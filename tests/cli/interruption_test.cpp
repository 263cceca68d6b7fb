#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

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

// The window's error texts reach the error line as they stand; --force answers the question.
TEST(CliHost, ErrorsBecomeLinesAndForceAnswersTheOverwriteQuestion) {
    for (const bool bForce : {false, true}) {
        std::FILE* pErrors = std::tmpfile();
        ASSERT_NE(pErrors, nullptr);
        CProgressLine progress(false, 0);
        CCliHost host("dir/f", bForce, progress, pErrors);
        EXPECT_EQ(host.AskYesNo(OVERWRITE_QUESTION), bForce);
        host.ShowErrorBox(TooLargeErrorText(1000));
        std::rewind(pErrors);
        char szText[512] = {};
        const std::size_t nRead = std::fread(szText, 1, sizeof szText - 1, pErrors);
        const std::string strRefused =
            bForce ? "" : "vantor-cli: dir/f: File exists (--force overwrites it)\n";
        EXPECT_EQ(std::string(szText, nRead),
                  strRefused +
                      "vantor-cli: dir/f: The file size is too large: a file can hold at most "
                      "1.000 bytes.\n");
        EXPECT_EQ(host.Errors(), bForce ? 1u : 2u);
        std::fclose(pErrors);
    }
}

}  // namespace
