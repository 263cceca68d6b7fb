#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>
#include <new>

#include "cli/amounts.h"
#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/content_check.h"
#include "cli/file_facts.h"
#include "cli/interruption.h"
#include "core/core.h"
#include "platform/medium_reader.h"
#include "platform/posix_file_system.h"

namespace {

constexpr char NOT_REGULAR_TEXT[] = "Not a regular file: only regular files can be checked.";

class CMediumSource final : public IContentSource {
public:
    explicit CMediumSource(CMediumReader& reader) : m_reader(reader) {}
    std::error_code Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
        return m_reader.Read(pBuffer, nBytes, nRead);
    }

private:
    CMediumReader& m_reader;
};

// Standard input, as a pipe gives it: in pieces, and ended by its writer.
class CDescriptorSource final : public IContentSource {
public:
    explicit CDescriptorSource(int nFd) : m_nFd(nFd) {}
    std::error_code Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
        nRead = 0;
        for (;;) {
            const ssize_t nGot = ::read(m_nFd, pBuffer, nBytes);
            if (nGot >= 0) {
                nRead = static_cast<std::size_t>(nGot);
                return {};
            }
            if (errno != EINTR || g_bInterrupted.load()) {
                return {errno, std::system_category()};
            }
        }
    }

private:
    int m_nFd;
};

class CVerify {
public:
    CVerify(const CliArgs& args, CProgressLine& progress, CommandResult& result,
            bool bInputClosedAtStart)
        : m_args(args),
          m_bInputClosedAtStart(bInputClosedAtStart),
          m_strName(LineName(args.strFile, true)),
          m_progress(progress),
          m_result(result) {}

    void Run();

private:
    void Fail(std::error_code error, const std::string& strText, int nExit);
    // In the words the creation run would use for the same error; data the medium cannot
    // give back is a finding about it, any other error one about the check.
    void Fail(std::error_code error);
    void FailForLength(uint64_t qwLength);
    void RunOnFile(uint64_t qwTotal);
    void RunOnStream(uint64_t qwTotal);
    // False when the check ended early, which it has reported.
    bool ReadAndCheck(IContentSource& source, uint64_t qwTotal);
    // Once all was read, and the length still is the one asked.
    void ReportFindings(uint64_t qwTotal);

    const CliArgs& m_args;
    const bool m_bInputClosedAtStart;
    const std::string m_strName;
    CProgressLine& m_progress;
    CommandResult& m_result;
};

void CVerify::Fail(std::error_code error, const std::string& strText, int nExit) {
    PrintErrorLine(m_progress, m_strName, strText);
    if (!m_result.report.error) {
        m_result.report.error = CliError{error, strText};
    }
    m_result.nExit = nExit;
}

void CVerify::Fail(std::error_code error) {
    if (error == NotRegularFileError()) {
        Fail(error, NOT_REGULAR_TEXT, EXIT_FAILED);
        return;
    }
    Fail(error, CPosixFileSystem().ErrorText(error),
         error == std::errc::io_error ? EXIT_DIFFERENT : EXIT_FAILED);
}

void CVerify::FailForLength(uint64_t qwLength) {
    Fail({},
         "The file is " + std::to_string(qwLength) + " bytes long, not " +
             std::to_string(*m_args.total) + " bytes.",
         EXIT_DIFFERENT);
}

void CVerify::Run() {
    if (!m_args.total) {
        const uint64_t qwLargest =
            m_args.bStream ? std::numeric_limits<uint64_t>::max()
                           : CPosixFileSystem().GetSpaceFacts(m_args.strFile).qwLargestFileLength;
        Fail(std::make_error_code(std::errc::file_too_large), TooLargeErrorText(qwLargest),
             EXIT_FAILED);
        return;
    }
    if (m_args.bStream) {
        RunOnStream(*m_args.total);
    } else {
        RunOnFile(*m_args.total);
    }
}

void CVerify::RunOnFile(uint64_t qwTotal) {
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
    if (qwLength != qwTotal) {
        FailForLength(qwLength);
        return;
    }
    if (const std::error_code error = reader.DropCachedPages()) {
        Fail(error);
        return;
    }
    CMediumSource source(reader);
    if (!ReadAndCheck(source, qwTotal)) {
        return;
    }
    // A file that grew while it was read is no longer one of that size.
    if (const std::error_code error = reader.GetLength(qwLength)) {
        Fail(error);
        return;
    }
    if (qwLength != qwTotal) {
        FailForLength(qwLength);
        return;
    }
    ReportFindings(qwTotal);
}

void CVerify::RunOnStream(uint64_t qwTotal) {
    // Now /dev/null, whose empty stream would read as a copy that lost everything.
    if (m_bInputClosedAtStart) {
        Fail(std::make_error_code(std::errc::bad_file_descriptor));
        return;
    }
    CDescriptorSource source(STDIN_FILENO);
    if (!ReadAndCheck(source, qwTotal)) {
        return;
    }
    // A stream that goes on is not the one a run of this size writes.
    uint8_t byte = 0;
    std::size_t nRead = 0;
    if (const std::error_code error = source.Read(&byte, 1, nRead)) {
        Fail(error);
    } else if (nRead != 0) {
        Fail({}, "The stream goes on past " + std::to_string(qwTotal) + " bytes.", EXIT_DIFFERENT);
    } else {
        ReportFindings(qwTotal);
    }
}

bool CVerify::ReadAndCheck(IContentSource& source, uint64_t qwTotal) {
    CliReport& report = m_result.report;
    std::unique_ptr<CContentCheck> pCheck =
        report.seed ? std::make_unique<CContentCheck>(SeedFromNumber(*report.seed))
                    : std::make_unique<CContentCheck>();
    const ContentRead read =
        CheckFromSource(source, qwTotal, *pCheck, g_bInterrupted,
                        [this](uint64_t qwDone) { m_progress.Update(qwDone); });
    report.qwBytes = pCheck->BytesChecked();
    switch (read.end) {
        case ContentEnd::Interrupted:
            PrintErrorLine(m_progress, m_strName,
                           "Interrupted: " + ByteCountText(report.qwBytes) + " checked.");
            report.error = CliError{{}, INTERRUPTED_TEXT};
            m_result.nExit = EXIT_INTERRUPTED;
            return false;
        case ContentEnd::Failed:
            Fail(read.error);
            return false;
        case ContentEnd::Short:
            Fail({},
                 std::string(m_args.bStream ? "The stream" : "The file") + " ended after " +
                     std::to_string(report.qwBytes) + " bytes.",
                 EXIT_DIFFERENT);
            return false;
        case ContentEnd::Whole:
            break;
    }
    report.firstDifference = pCheck->FirstDifference();
    report.qwDifferingBlocks = pCheck->DifferingBlocks();
    return true;
}

void CVerify::ReportFindings(uint64_t qwTotal) {
    CliReport& report = m_result.report;
    report.bVerified = !report.firstDifference;
    if (report.firstDifference) {
        const uint64_t qwBlocks = (qwTotal + CREATE_BLOCK_SIZE - 1) / CREATE_BLOCK_SIZE;
        Fail({},
             "Differs from " +
                 (report.seed ? "the stream of seed " + std::to_string(*report.seed)
                              : std::string("zeros")) +
                 " first at byte " + std::to_string(*report.firstDifference) + "; " +
                 std::to_string(report.qwDifferingBlocks) + " of " + std::to_string(qwBlocks) +
                 " blocks of " + std::to_string(CREATE_BLOCK_SIZE) + " bytes differ.",
             EXIT_DIFFERENT);
    }
}

}  // namespace

CommandResult RunVerifyCommand(const CliArgs& args, CProgressLine& progress,
                               bool bInputClosedAtStart) {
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
        CVerify(args, progress, result, bInputClosedAtStart).Run();
    } catch (const std::bad_alloc&) {
        PrintErrorLine(progress, LineName(args.strFile, true), "Out of memory.");
        result.nExit = EXIT_FAILED;
        report.error =
            CliError{std::make_error_code(std::errc::not_enough_memory), "Out of memory."};
    }
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.Finish(report.qwBytes);
    if (!args.bStream && (!report.error || report.error->error != NotRegularFileError())) {
        AddFileFacts(args.strFile, report);
    }
    return result;
}
