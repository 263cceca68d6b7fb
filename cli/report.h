// What vantor-cli reports once a run or a check is over: one JSON object, or a line or two
// for people.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

// The first error of a run, as its line gave it.
struct CliError {
    std::error_code error;  // empty where no code names it
    std::string strMessage;
};

struct CliReport {
    bool bVerify = false;
    std::string strMode;            // "zeros", "random" or "quick"
    std::optional<uint64_t> total;  // empty when the size does not fit in 64 bits
    uint64_t qwBytes = 0;           // written, or checked by a verify
    double seconds = 0.0;
    std::optional<uint64_t> seed;  // random content only
    // Of a regular file only: a device node's or a folder's say nothing of the run.
    std::optional<uint64_t> allocated;
    std::optional<std::string> fileSystem;
    std::optional<bool> synced;  // a creation's: its bytes are on the medium
    // A verify's findings.
    bool bVerified = false;
    std::optional<uint64_t> firstDifference;
    uint64_t qwDifferingBlocks = 0;
    std::optional<CliError> error;
};

// The seed is a string: a JSON reader may hold numbers as doubles, which keep only 53 bits.
// A failed run's object holds its first error, with the errno's name where there is one.
std::string JsonReport(const std::string& strFile, const CliReport& report);

// A finished run's report, for stdout.
std::string HumanReport(const std::string& strFile, const CliReport& report);

// After a failed run's error lines, on stderr: what it wrote nonetheless ("" for nothing).
std::string FailureSummary(const std::string& strFile, const CliReport& report);

// A failed run's error as every form's JSON gives it: {"message": TEXT, "errno": "ENOSPC" or
// null, "file": FILE}, FILE being the name the run was given.
std::string JsonErrorObject(const CliError& error, const std::string& strFile);

// The symbolic name of an errno error ("ENOSPC"); empty for codes of other kinds.
std::optional<std::string> ErrnoName(std::error_code error);

// A file name as the lines on stdout and stderr show it: as given, unless it holds a control
// character, which would break the line it stands in; then those and any backslash are
// written as C escapes, so that each line still is one.
std::string ShownName(const std::string& strFile);

// What the lines call FILE: the standard stream for STREAM_FILE_NAME, else the name.
std::string LineName(const std::string& strFile, bool bVerify);
