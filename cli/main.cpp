// vantor-cli: the window's creation run from a shell, for scripts and servers, and the check
// of what such a run wrote.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/interruption.h"
#include "cli/medium_args.h"
#include "cli/medium_commands.h"
#include "cli/report.h"
#include "cli/usage_text.h"
#include "platform/posix_file_system.h"
#include "platform/standard_streams.h"

namespace {

// Why the run must not start: the report, the error lines or both would land in the file (or
// in the content on stdout) after the run or the check said it was right.
std::optional<std::string> StreamsInTheWay(const CliArgs& args) {
    if (args.bStream) {
        struct stat out {};
        struct stat err {};
        if (args.action == CliAction::Create && ::fstat(STDOUT_FILENO, &out) == 0 &&
            ::fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
            out.st_ino == err.st_ino && !S_ISCHR(out.st_mode)) {
            return "standard output: It is also the standard error, which the report would "
                   "be written into.";
        }
        return std::nullopt;
    }
    if (StreamLeadsTo(STDERR_FILENO, args.strFile)) {
        // A line about it would land there too.
        return "";
    }
    if (StreamLeadsTo(STDOUT_FILENO, args.strFile)) {
        return ShownName(args.strFile) +
               ": The file is also the standard output, which the report would be written into.";
    }
    return std::nullopt;
}

// One case for each form of the command line.
CommandResult RunCommand(const CliArgs& args, CProgressLine& progress, unsigned nClosedAtStart) {
    switch (args.action) {
        case CliAction::Verify:
            return RunVerifyCommand(args, progress, (nClosedAtStart & STANDARD_INPUT_CLOSED) != 0);
        case CliAction::Create:
        default:
            return args.bStream
                       ? RunStreamOutCommand(args, progress,
                                             (nClosedAtStart & STANDARD_OUTPUT_CLOSED) != 0)
                       : RunCreateCommand(args, progress);
    }
}

int RunAndReport(const CliArgs& args, unsigned nClosedAtStart) {
    const bool bStdoutClosed = (nClosedAtStart & STANDARD_OUTPUT_CLOSED) != 0;
    if (const std::optional<std::string> strWhy = StreamsInTheWay(args)) {
        if (!strWhy->empty()) {
            std::fprintf(stderr, "vantor-cli: %s\n", strWhy->c_str());
        }
        return EXIT_FAILED;
    }
    InstallInterruptHandlers();
    CProgressLine progress(args.progress.value_or(::isatty(STDERR_FILENO) == 1),
                           args.total.value_or(0));
    const CommandResult result = RunCommand(args, progress, nClosedAtStart);
    int nExit = result.nExit;
    // A failure leaves stdout to the JSON object alone; its lines are on stderr already.
    std::string strReport;
    if (args.bJson) {
        strReport = JsonReport(args.strFile, result.report);
    } else if (nExit == EXIT_DONE) {
        strReport = HumanReport(args.strFile, result.report);
    } else if (nExit != EXIT_INTERRUPTED) {
        std::fputs(FailureSummary(args.strFile, result.report).c_str(), stderr);
    }
    if (args.bStream && args.action == CliAction::Create) {
        // Stdout holds the content.
        std::fputs(strReport.c_str(), stderr);
        std::fflush(stderr);
    } else if (!strReport.empty()) {
        nExit = PrintToStandardOutput(strReport, bStdoutClosed, nExit);
    }
    // As dd and coreutils end: the shell sees the signal, so a loop around the run stops.
    EndByInterruptSignal();
    return nExit;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a closed stream would otherwise become the file.
    const unsigned nClosedAtStart = OpenClosedStandardStreams();
    const bool bStdoutClosed = (nClosedAtStart & STANDARD_OUTPUT_CLOSED) != 0;
    // A reader that went away must be a failed report, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    IgnoreFileSizeSignal();

    CliArgs args;
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    if (IsMediumCommand(arguments)) {
        return RunMediumCommand(arguments, bStdoutClosed);
    }
    if (const std::optional<std::string> strError = ParseCliArgs(arguments, args)) {
        std::fprintf(stderr, "vantor-cli: %s\n", strError->c_str());
        return EXIT_USAGE;
    }
    switch (args.action) {
        case CliAction::Help:
            return PrintToStandardOutput(UsageText(), bStdoutClosed, EXIT_DONE);
        case CliAction::Version:
            return PrintToStandardOutput(VersionText(), bStdoutClosed, EXIT_DONE);
        default:
            return RunAndReport(args, nClosedAtStart);
    }
}
