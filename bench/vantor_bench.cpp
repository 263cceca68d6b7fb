// vantor-bench: the creation run without a window, for benchmarks and for trying the engine
// by hand. Questions and error boxes become lines on stderr; the last line on stdout is a
// JSON report of what the run did. VANTOR_BENCH_THREADS=1 in the environment keeps a random
// run on one writing thread, as a reference for what a second one costs. Exit status: 0 for a run
// without errors, 1 for a run with an error or a report that could not be written, 2 for a refused
// command line.

#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "bench/bench_args.h"
#include "core/creation_run.h"
#include "core/run_host.h"
#include "platform/entropy.h"
#include "platform/posix_file_system.h"
#include "platform/processor_budget.h"
#include "platform/standard_streams.h"
#include "res/unit_texts.h"

namespace {

constexpr int EXIT_RUN_ERROR = 1;
constexpr int EXIT_USAGE = 2;

// Answers every question the same way and records only what the report needs. StepProgress
// runs once per block, so it does nothing but count.
class CConsoleHost final : public IRunHost {
public:
    explicit CConsoleHost(bool bYes) : m_bYes(bYes) {}

    bool AskYesNo(const std::string& strQuestion) override {
        std::fprintf(stderr, "Question: %s\n", strQuestion.c_str());
        return m_bYes;
    }

    void ShowErrorBox(std::error_code, const std::string& strText) override {
        std::fprintf(stderr, "Error: %s\n", strText.c_str());
        ++m_nErrors;
    }

    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void ShowProgress(bool) override {}

    void SetProgressRange32(uint32_t, uint32_t nUpper) override {
        m_bRangeSet = true;
        m_dwRangeUpper = nUpper;
    }

    void SetProgressPos(uint32_t) override {}
    void SetProgressStep(uint32_t) override {}
    void StepProgress() override { ++m_qwSteps; }

    bool RangeSet() const { return m_bRangeSet; }
    uint32_t RangeUpper() const { return m_dwRangeUpper; }
    uint64_t Steps() const { return m_qwSteps; }
    uint64_t Errors() const { return m_nErrors; }

private:
    bool m_bYes;
    bool m_bRangeSet = false;
    uint32_t m_dwRangeUpper = 0;
    uint64_t m_qwSteps = 0;
    uint64_t m_nErrors = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // First of all: a closed stream would otherwise become the file.
    const unsigned nClosedStreams = OpenClosedStandardStreams();
    // A reader that went away must be a failed report, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);

    BenchArgs args;
    if (const std::optional<std::string> strError = ParseArgs(argc, argv, args)) {
        std::fprintf(stderr, "vantor-bench: %s\n", strError->c_str());
        std::fprintf(stderr, "usage: vantor-bench [--random] [--quick] [--yes] SIZE {%s} PATH\n",
                     UnitTextList().c_str());
        return EXIT_USAGE;
    }

    IgnoreFileSizeSignal();
    CConsoleHost host(args.bYes);
    CPosixFileSystem fileSystem;
    CreationRequest request = RequestFromForm(args.form);
    // The run on one processor's worth, whatever the machine gives, where asked.
    const char* szThreads = std::getenv("VANTOR_BENCH_THREADS");
    if (!szThreads || std::strcmp(szThreads, "1") != 0) {
        request.usableProcessors = [] { return UsableProcessors(); };
    }
    std::optional<CreationOutcome> outcome;
    bool bOutOfMemory = false;
    const RandomSeed seed = SystemEntropySeed();
    const auto start = std::chrono::steady_clock::now();
    try {
        outcome = RunCreation(request, fileSystem, host, seed);
    } catch (const std::bad_alloc&) {
        bOutOfMemory = true;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Reported the way the window reports it, as one more error box.
    if (bOutOfMemory) {
        host.ShowErrorBox(std::make_error_code(std::errc::not_enough_memory), "Out of memory.");
    }

    std::optional<uint64_t> total;
    std::optional<uint64_t> blocks;
    std::optional<uint64_t> tail;
    std::optional<uint64_t> writes;
    std::optional<uint64_t> threads;
    uint64_t qwWritten = 0;
    if (outcome) {
        total = outcome->total;
        blocks = outcome->blockCount;
        if (outcome->tailLength) {
            tail = *outcome->tailLength;
        }
        writes = outcome->nWriteCalls;
        if (outcome->nThreads != 0) {
            threads = outcome->nThreads;
        }
        qwWritten = outcome->qwBytesWritten;
    }
    std::optional<uint64_t> range;
    if (host.RangeSet()) {
        range = host.RangeUpper();
    }
    // The rate of what reached the file: a declined or failed run wrote less than the total,
    // and quick mode writes nothing.
    std::optional<double> mbps;
    if (qwWritten != 0 && seconds > 0.0) {
        mbps = static_cast<double>(qwWritten) / seconds / 1e6;
    }

    char szReport[512];
    std::snprintf(szReport, sizeof szReport,
                  "{\"total\": %s, \"blocks\": %s, \"tail\": %s, \"range\": %s, \"steps\": %" PRIu64
                  ", \"writes\": %s, \"written\": %" PRIu64 ", \"errors\": %" PRIu64
                  ", \"seconds\": %s, \"mbps\": %s, \"threads\": %s}\n",
                  JsonNumber(total).c_str(), JsonNumber(blocks).c_str(), JsonNumber(tail).c_str(),
                  JsonNumber(range).c_str(), host.Steps(), JsonNumber(writes).c_str(), qwWritten,
                  host.Errors(), JsonReal(seconds).c_str(), JsonReal(mbps).c_str(),
                  JsonNumber(threads).c_str());
    // Whoever reads the report must not take a lost one for a run without errors.
    if (const std::optional<std::string> strWhy =
            WriteToStandardOutput(szReport, (nClosedStreams & STANDARD_OUTPUT_CLOSED) != 0)) {
        std::fprintf(stderr, "vantor-bench: cannot write the report: %s\n", strWhy->c_str());
        return EXIT_RUN_ERROR;
    }
    return host.Errors() == 0 ? 0 : EXIT_RUN_ERROR;
}
