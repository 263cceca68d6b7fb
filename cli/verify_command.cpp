#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <vector>

#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/content_check.h"
#include "cli/interruption.h"
#include "core/core.h"
#include "platform/medium_reader.h"
#include "platform/posix_file_system.h"
#include "platform/volume_facts.h"

namespace {

// Large reads keep the system calls few; one buffer serves the whole check.
constexpr std::size_t READ_BYTES = 1 << 20;

class CVerify {
public:
    CVerify(const CliArgs& args, CProgressLine& progress, CommandResult& result)
        : m_args(args), m_progress(progress), m_result(result) {}

    void Run();

private:
    void Fail(const std::string& strText);
    // In the words the creation run would use for the same error.
    void Fail(std::error_code error) { Fail(CPosixFileSystem().ErrorText(error)); }
    void FailForLength(uint64_t qwLength);
    void ReadAndCheck(CMediumReader& reader, uint64_t qwTotal);

    const CliArgs& m_args;
    CProgressLine& m_progress;
    CommandResult& m_result;
};

void CVerify::Fail(const std::string& strText) {
    PrintErrorLine(m_progress, m_args.strFile, strText);
    m_result.nExit = EXIT_FAILED;
}

void CVerify::FailForLength(uint64_t qwLength) {
    Fail("The file is " + FormatGroupedDigits(qwLength) + " bytes long, not " +
         FormatGroupedDigits(*m_args.total) + " bytes.");
}

void CVerify::Run() {
    if (!m_args.total) {
        Fail(TooLargeErrorText(
            CPosixFileSystem().GetSpaceFacts(m_args.strFile).qwLargestFileLength));
        return;
    }
    CMediumReader reader;
    uint64_t qwLength = 0;
    if (const std::error_code error = reader.Open(m_args.strFile)) {
        Fail(error);
        return;
    }
    if (const std::error_code error = reader.GetLength(qwLength)) {
        Fail(error);
        return;
    }
    if (qwLength != *m_args.total) {
        FailForLength(qwLength);
        return;
    }
    if (const std::error_code error = reader.DropCachedPages()) {
        Fail(error);
        return;
    }
    ReadAndCheck(reader, *m_args.total);
}

void CVerify::ReadAndCheck(CMediumReader& reader, uint64_t qwTotal) {
    CliReport& report = m_result.report;
    std::unique_ptr<CContentCheck> pCheck =
        report.seed ? std::make_unique<CContentCheck>(SeedFromNumber(*report.seed))
                    : std::make_unique<CContentCheck>();
    std::vector<uint8_t> buffer(READ_BYTES);
    while (pCheck->BytesChecked() < qwTotal) {
        if (g_bInterrupted.load()) {
            report.qwBytes = pCheck->BytesChecked();
            PrintErrorLine(
                m_progress, m_args.strFile,
                "Interrupted: " + FormatGroupedDigits(report.qwBytes) + " bytes checked.");
            m_result.nExit = EXIT_INTERRUPTED;
            return;
        }
        const auto nWanted = static_cast<std::size_t>(
            std::min<uint64_t>(READ_BYTES, qwTotal - pCheck->BytesChecked()));
        std::size_t nRead = 0;
        if (const std::error_code error = reader.Read(buffer.data(), nWanted, nRead)) {
            report.qwBytes = pCheck->BytesChecked();
            Fail(error);
            return;
        }
        if (nRead == 0) {
            report.qwBytes = pCheck->BytesChecked();
            Fail("The file ended after " + FormatGroupedDigits(report.qwBytes) + " bytes.");
            return;
        }
        pCheck->Check(buffer.data(), nRead);
        m_progress.Update(pCheck->BytesChecked());
    }
    report.qwBytes = pCheck->BytesChecked();
    // A file that grew while it was read is no longer one of that size.
    uint64_t qwLength = 0;
    if (const std::error_code error = reader.GetLength(qwLength)) {
        Fail(error);
        return;
    }
    if (qwLength != qwTotal) {
        FailForLength(qwLength);
        return;
    }
    report.firstDifference = pCheck->FirstDifference();
    report.qwDifferingBlocks = pCheck->DifferingBlocks();
    report.bVerified = !report.firstDifference;
    if (report.firstDifference) {
        const uint64_t qwBlocks = (qwTotal + CREATE_BLOCK_SIZE - 1) / CREATE_BLOCK_SIZE;
        Fail("Differs from " +
             (report.seed ? "the stream of seed " + std::to_string(*report.seed)
                          : std::string("zeros")) +
             " first at byte " + std::to_string(*report.firstDifference) + "; " +
             std::to_string(report.qwDifferingBlocks) + " of " + std::to_string(qwBlocks) +
             " blocks of " + std::to_string(CREATE_BLOCK_SIZE) + " bytes differ.");
    }
}

}  // namespace

CommandResult RunVerifyCommand(const CliArgs& args, CProgressLine& progress) {
    CommandResult result;
    CliReport& report = result.report;
    report.bVerify = true;
    report.strMode = args.bQuick ? "quick" : args.bRandom ? "random" : "zeros";
    report.total = args.total;
    if (report.strMode == "random") {
        report.seed = args.seed;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        CVerify(args, progress, result).Run();
    } catch (const std::bad_alloc&) {
        PrintErrorLine(progress, args.strFile, "Out of memory.");
        result.nExit = EXIT_FAILED;
    }
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.Finish(report.qwBytes);
    report.allocated = AllocatedBytes(args.strFile);
    report.strFileSystem = FileSystemTypeName(args.strFile);
    return result;
}
