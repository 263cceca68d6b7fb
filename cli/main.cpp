// vantor-cli: the window's creation run from a shell, for scripts and servers, and the check
// of what such a run wrote.

#include <signal.h>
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

int main(int argc, char** argv) {
    // First of all: a closed stream would otherwise become the file.
    const bool bStdoutClosed = (OpenClosedStandardStreams() & STANDARD_OUTPUT_CLOSED) != 0;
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

    std::string strOut;
    int nExit = EXIT_DONE;
    if (args.action == CliAction::Help) {
        strOut = UsageText();
    } else if (args.action == CliAction::Version) {
        strOut = VersionText();
    } else if (const bool bErrorsInto = StreamLeadsTo(STDERR_FILENO, args.strFile);
               bErrorsInto || StreamLeadsTo(STDOUT_FILENO, args.strFile)) {
        // The report, the error lines or both would land in the file after the run or the
        // check said it was right; a line about it would land there too.
        if (!bErrorsInto) {
            std::fprintf(stderr,
                         "vantor-cli: %s: The file is also the standard output, which the "
                         "report would be written into.\n",
                         ShownName(args.strFile).c_str());
        }
        return EXIT_FAILED;
    } else {
        InstallInterruptHandlers();
        CProgressLine progress(args.progress.value_or(::isatty(STDERR_FILENO) == 1),
                               args.total.value_or(0));
        const CommandResult result = args.action == CliAction::Verify
                                         ? RunVerifyCommand(args, progress)
                                         : RunCreateCommand(args, progress);
        strOut = args.bJson ? JsonReport(result.report) : HumanReport(args.strFile, result.report);
        nExit = result.nExit;
    }
    // Whoever reads the report must not take a lost one for a run without errors.
    if (const std::optional<std::string> strWhy = WriteToStandardOutput(strOut, bStdoutClosed)) {
        std::fprintf(stderr, "vantor-cli: cannot write to stdout: %s\n", strWhy->c_str());
        return nExit == EXIT_DONE ? EXIT_FAILED : nExit;
    }
    return nExit;
}
