// The two things vantor-cli does: make a file with the window's creation run, or check one.
#pragma once

#include "cli/cli_args.h"
#include "cli/progress_line.h"
#include "cli/report.h"

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_INTERRUPTED = 130;

struct CommandResult {
    int nExit = EXIT_DONE;
    CliReport report;
};

// Error lines go to stderr as they come; the report is the caller's to print.
CommandResult RunCreateCommand(const CliArgs& args, CProgressLine& progress);
CommandResult RunVerifyCommand(const CliArgs& args, CProgressLine& progress);
