// What vantor-cli reports on stdout once a run or a check is over: one JSON object, or a line
// or two for people.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct CliReport {
    bool bVerify = false;
    std::string strMode;            // "zeros", "random" or "quick"
    std::optional<uint64_t> total;  // empty when the size does not fit in 64 bits
    uint64_t qwBytes = 0;           // written, or checked by a verify
    bool bFailed = false;           // an error line told why the run did not finish
    double seconds = 0.0;
    std::optional<uint64_t> seed;  // random content only
    std::optional<uint64_t> allocated;
    std::string strFileSystem;
    // A verify's findings.
    bool bVerified = false;
    std::optional<uint64_t> firstDifference;
    uint64_t qwDifferingBlocks = 0;
};

// The seed is a string: a JSON reader may hold numbers as doubles, which keep only 53 bits.
std::string JsonReport(const CliReport& report);

std::string HumanReport(const std::string& strFile, const CliReport& report);

// A file name as the lines on stdout and stderr show it: as given, unless it holds a control
// character, which would break the line it stands in; then those and any backslash are
// written as C escapes, so that each line still is one.
std::string ShownName(const std::string& strFile);
