/*
 * Runs one file creation from the parsed arguments and turns its outcome into a report and an exit
 * code. The run goes through a file system wrapped around the interruption flag and a host that
 * gathers the errors shown to it. Both are asked for what they saw only once the run has ended.
 */
#include <chrono>
#include <new>

#include "cli/amounts.h"
#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/file_facts.h"
#include "cli/interruption.h"
#include "core/creation_run.h"
#include "platform/entropy.h"
#include "platform/posix_file_system.h"
#include "platform/processor_budget.h"

// XORs the words of the system's entropy into one number, small enough to report and to give again
// as a seed.
uint64_t FreshSeedNumber() {
    uint64_t qwNumber = 0;
    for (const uint64_t qwWord : SystemEntropySeed()) {
        qwNumber ^= qwWord;
    }
    return qwNumber;
}

namespace {

// Quick wins over random: with both set the mode is "quick", and the report gets no seed.
std::string ModeOf(const CliArgs& args) {
    return args.bQuick ? "quick" : args.bRandom ? "random" : "zeros";
}

}  // namespace

CommandResult RunCreateCommand(const CliArgs& args, CProgressLine& progress) {
    CommandResult result;
    CliReport& report = result.report;
    report.strMode = ModeOf(args);
    report.total = args.total;
    if (report.strMode == "random") {
        report.seed = args.seed ? *args.seed : FreshSeedNumber();
    }

    CPosixFileSystem posixFileSystem;
    CInterruptibleFileSystem fileSystem(posixFileSystem, g_bInterrupted, args.bSync);
    CCliHost host(args.strFile, args.bForce, progress);
    CreationRequest request{args.strFile, args.total, args.bRandom, args.bQuick};
    request.usableProcessors = [] { return UsableProcessors(); };
    const auto start = std::chrono::steady_clock::now();
    try {
        // Without a seed in the report, as for zeros or a quick run, the number 0 is passed.
        const CreationOutcome outcome =
            RunCreation(request, fileSystem, host, SeedFromNumber(report.seed.value_or(0)));
        report.qwBytes = outcome.qwBytesWritten;
    } catch (const std::bad_alloc&) {
        host.ShowErrorBox(std::make_error_code(std::errc::not_enough_memory), "Out of memory.");
    }
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.Finish(report.qwBytes);
    report.synced = fileSystem.Synced();
    report.error = host.FirstError();
    if (!report.error || report.error->error != NotRegularFileError()) {
        AddFileFacts(args.strFile, report);
    }

    // Tested before the errors, so an interrupted run ends with EXIT_INTERRUPTED, and its text
    // replaces an error found earlier.
    if (host.Interrupted()) {
        PrintErrorLine(progress, args.strFile,
                       "Interrupted: " + ByteCountText(report.qwBytes) + " written.");
        report.error = CliError{{}, INTERRUPTED_TEXT};
        result.nExit = EXIT_INTERRUPTED;
    } else if (host.Errors() != 0) {
        result.nExit = EXIT_FAILED;
    }
    return result;
}
