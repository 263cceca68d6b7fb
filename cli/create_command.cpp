#include <chrono>
#include <new>

#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/interruption.h"
#include "core/creation_run.h"
#include "platform/entropy.h"
#include "platform/posix_file_system.h"
#include "platform/processor_budget.h"
#include "platform/volume_facts.h"

namespace {

// A number of the system's entropy, so that the report can give it and the file be checked
// later with --seed.
uint64_t FreshSeedNumber() {
    uint64_t qwNumber = 0;
    for (const uint64_t qwWord : SystemEntropySeed()) {
        qwNumber ^= qwWord;
    }
    return qwNumber;
}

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
    CInterruptibleFileSystem fileSystem(posixFileSystem, g_bInterrupted);
    CCliHost host(args.strFile, args.bForce, progress);
    CreationRequest request{args.strFile, args.total, args.bRandom, args.bQuick};
    request.usableProcessors = [] { return UsableProcessors(); };
    const auto start = std::chrono::steady_clock::now();
    try {
        const CreationOutcome outcome =
            RunCreation(request, fileSystem, host, SeedFromNumber(report.seed.value_or(0)));
        report.qwBytes = outcome.qwBytesWritten;
    } catch (const std::bad_alloc&) {
        host.ShowErrorBox("Out of memory.");
    }
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.Finish(report.qwBytes);
    report.allocated = AllocatedBytes(args.strFile);
    report.strFileSystem = FileSystemTypeName(args.strFile);

    if (host.Interrupted()) {
        PrintErrorLine(progress, args.strFile,
                       "Interrupted: " + FormatGroupedDigits(report.qwBytes) + " bytes written.");
        result.nExit = EXIT_INTERRUPTED;
    } else if (host.Errors() != 0) {
        result.nExit = EXIT_FAILED;
    }
    report.bFailed = result.nExit != EXIT_DONE;
    return result;
}
