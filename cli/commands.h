// What vantor-cli does: make a file with the window's creation run, or check one; or the
// same content to standard output, or checked from standard input.
#pragma once

#include <cstdint>

#include "cli/cli_args.h"
#include "cli/progress_line.h"
#include "cli/report.h"

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;  // the tool could not do its work
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_DIFFERENT = 3;  // the file or stream is not what the run makes
// Only where the signal's own end cannot be had: a shell's 128 + SIGINT.
inline constexpr int EXIT_INTERRUPTED = 130;

struct CommandResult {
    int nExit = EXIT_DONE;
    CliReport report;
};

// strText on stdout; a text that could not be written is said on stderr and turns a good exit
// status into EXIT_FAILED, so that whoever reads stdout does not take a lost report for a run
// without errors.
int PrintToStandardOutput(const std::string& strText, bool bStdoutClosed, int nExit);

// A seed of the system's entropy, so that the report can give it and the content be checked
// later with --seed.
uint64_t FreshSeedNumber();

// Error lines go to stderr as they come; the report is the caller's to print.
CommandResult RunCreateCommand(const CliArgs& args, CProgressLine& progress);
// bInputClosedAtStart: standard input, which FILE "-" checks, was closed at start.
CommandResult RunVerifyCommand(const CliArgs& args, CProgressLine& progress,
                               bool bInputClosedAtStart);
// FILE "-": the content to standard output, which bClosedAtStart says was closed at start.
CommandResult RunStreamOutCommand(const CliArgs& args, CProgressLine& progress,
                                  bool bClosedAtStart);
