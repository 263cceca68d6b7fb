// FILE "-": what a run of SIZE writes, to standard output, for a pipe into a copy or an
// upload that --verify SIZE - then checks at the other end.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <vector>

#include "cli/amounts.h"
#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/interruption.h"
#include "core/random_stream.h"

namespace {

// Large writes: a pipe takes them as fast as its reader drains it.
constexpr std::size_t WRITE_BYTES = 1 << 20;

class CStreamOut {
public:
    CStreamOut(const CliArgs& args, CProgressLine& progress, CommandResult& result)
        : m_args(args), m_progress(progress), m_result(result) {}

    void Run(bool bClosedAtStart);

private:
    void Fail(std::error_code error);
    // False once a write failed or the flag went up, which it has reported.
    bool WriteAll(const uint8_t* pData, std::size_t nBytes);

    const CliArgs& m_args;
    CProgressLine& m_progress;
    CommandResult& m_result;
};

void CStreamOut::Fail(std::error_code error) {
    const std::string strText = error.message();
    PrintErrorLine(m_progress, LineName(m_args.strFile, false), strText);
    m_result.report.error = CliError{error, strText};
    m_result.nExit = EXIT_FAILED;
}

bool CStreamOut::WriteAll(const uint8_t* pData, std::size_t nBytes) {
    while (nBytes > 0) {
        if (g_bInterrupted.load()) {
            return false;
        }
        const ssize_t nWritten = ::write(STDOUT_FILENO, pData, nBytes);
        if (nWritten < 0) {
            // A wait for the reader, ended by the signal: the loop's top stops.
            if (errno == EINTR) {
                continue;
            }
            Fail({errno, std::system_category()});
            return false;
        }
        m_result.report.qwBytes += static_cast<uint64_t>(nWritten);
        pData += nWritten;
        nBytes -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

void CStreamOut::Run(bool bClosedAtStart) {
    CliReport& report = m_result.report;
    // Now /dev/null, which would swallow the content without a word.
    if (bClosedAtStart) {
        Fail(std::make_error_code(std::errc::bad_file_descriptor));
        return;
    }
    if (!m_args.total) {
        Fail(std::make_error_code(std::errc::file_too_large));
        return;
    }
    const uint64_t qwTotal = *m_args.total;
    std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min<uint64_t>(WRITE_BYTES, qwTotal)));
    std::unique_ptr<CRandomStream> pRandom;
    if (report.seed) {
        pRandom = std::make_unique<CRandomStream>(SeedFromNumber(*report.seed));
    }
    while (report.qwBytes < qwTotal) {
        const auto nPiece =
            static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), qwTotal - report.qwBytes));
        if (pRandom) {
            pRandom->Fill(buffer.data(), nPiece);
        }
        if (!WriteAll(buffer.data(), nPiece)) {
            break;
        }
        m_progress.Update(report.qwBytes);
    }
    if (g_bInterrupted.load()) {
        PrintErrorLine(m_progress, LineName(m_args.strFile, false),
                       "Interrupted: " + ByteCountText(report.qwBytes) + " written.");
        report.error = CliError{{}, INTERRUPTED_TEXT};
        m_result.nExit = EXIT_INTERRUPTED;
        return;
    }
    if (m_result.nExit != EXIT_DONE) {
        return;
    }
    // As dd's conv=fdatasync: a pipe cannot be synced, and says so.
    if (m_args.bSync) {
        if (::fdatasync(STDOUT_FILENO) != 0) {
            Fail({errno, std::system_category()});
            return;
        }
        report.synced = true;
    }
}

}  // namespace

CommandResult RunStreamOutCommand(const CliArgs& args, CProgressLine& progress,
                                  bool bClosedAtStart) {
    CommandResult result;
    CliReport& report = result.report;
    report.strMode = args.bRandom ? "random" : "zeros";
    report.total = args.total;
    report.synced = false;
    if (args.bRandom) {
        report.seed = args.seed ? *args.seed : FreshSeedNumber();
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        CStreamOut(args, progress, result).Run(bClosedAtStart);
    } catch (const std::bad_alloc&) {
        PrintErrorLine(progress, LineName(args.strFile, false), "Out of memory.");
        report.error =
            CliError{std::make_error_code(std::errc::not_enough_memory), "Out of memory."};
        result.nExit = EXIT_FAILED;
    }
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.Finish(report.qwBytes);
    return result;
}
