// vantor-bench: the creation run without a window, for benchmarks and for trying the engine
// by hand. Questions and error boxes become lines on stderr; the last line on stdout is a
// JSON report of what the run did.

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "bench/bench_args.h"
#include "bench/unit_texts.h"
#include "core/creation_run.h"
#include "core/run_host.h"
#include "platform/entropy.h"
#include "platform/posix_file_system.h"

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

    void ShowErrorBox(const std::string& strText) override {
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
    std::optional<CreationOutcome> outcome;
    bool bOutOfMemory = false;
    const RandomSeed seed = SystemEntropySeed();
    const auto start = std::chrono::steady_clock::now();
    try {
        outcome = RunCreation(args.form, fileSystem, host, seed);
    } catch (const std::bad_alloc&) {
        bOutOfMemory = true;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Reported the way the window reports it, as one more error box.
    if (bOutOfMemory) {
        host.ShowErrorBox("Out of memory.");
    }

    std::optional<uint64_t> total;
    std::optional<uint64_t> blocks;
    std::optional<uint64_t> tail;
    std::optional<uint64_t> writes;
    if (outcome) {
        total = outcome->total;
        blocks = outcome->blockCount;
        if (outcome->tailLength) {
            tail = *outcome->tailLength;
        }
        writes = outcome->nWriteCalls;
    }
    std::optional<uint64_t> range;
    if (host.RangeSet()) {
        range = host.RangeUpper();
    }
    std::optional<double> mbps;
    if (total && seconds > 0.0) {
        mbps = static_cast<double>(*total) / seconds / 1e6;
    }

    std::printf("{\"total\": %s, \"blocks\": %s, \"tail\": %s, \"range\": %s, \"steps\": %" PRIu64
                ", \"writes\": %s, \"errors\": %" PRIu64 ", \"seconds\": %s, \"mbps\": %s}\n",
                JsonNumber(total).c_str(), JsonNumber(blocks).c_str(), JsonNumber(tail).c_str(),
                JsonNumber(range).c_str(), host.Steps(), JsonNumber(writes).c_str(), host.Errors(),
                JsonReal(seconds).c_str(), JsonReal(mbps).c_str());
    std::fflush(stdout);
    return host.Errors() == 0 ? 0 : EXIT_RUN_ERROR;
}
