// What --fill, --check and --probe print on stdout: a few lines for people, or one JSON
// object with --json. Byte counts and rates are written as the other forms write them
// (cli/amounts.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/report.h"
#include "core/fill_tally.h"

struct FillReport {
    std::string strFolder;
    uint64_t qwTotal = 0;  // bytes in the check files, synced
    uint64_t nFiles = 0;
    uint64_t qwSeed = 0;
    bool bSynced = false;
    bool bComplete = false;  // false after an interruption or a failure
    bool bDirect = true;
    std::optional<double> bytesPerSecond;
    std::optional<CliError> error;
};
std::string FillReportText(const FillReport& report, bool bJson);

struct CheckReport {
    std::string strFolder;
    uint64_t qwTotal = 0;  // the bytes filled
    uint64_t qwSeed = 0;
    FillTally tally;
    bool bComplete = false;  // every byte filled was looked at
    bool bDirect = true;
    std::optional<double> readBytesPerSecond;
    std::optional<double> writeBytesPerSecond;
    std::vector<std::string> warnings;
    std::optional<CliError> error;
    bool bLostData = false;  // the medium failed in a way that loses data (an I/O error)
};
// The verdict is good, faulty or (where the check or probe stopped before it found anything
// wrong) not known, which the JSON gives as null: a stop is no proof either way.
std::string CheckReportText(const CheckReport& report, bool bJson);

struct ProbeReport {
    std::string strFolder;
    uint64_t qwTotal = 0;  // the bytes reserved and sampled across
    uint64_t nSamples = 0;
    uint64_t qwSampleBytes = 0;
    FillTally tally;                     // over the samples' blocks, in their order on the medium
    std::optional<uint64_t> lostBeyond;  // data beyond about this offset is lost
    std::optional<uint64_t> wrapsFrom;   // data written here ...
    std::optional<uint64_t> wrapsOnto;   // ... reads back here
    bool bComplete = false;
    bool bDirect = true;
    double seconds = 0.0;
    std::optional<CliError> error;
    bool bLostData = false;
};
std::string ProbeReportText(const ProbeReport& report, bool bJson);

// {"error": {...}} as the other forms write it, for a command that stopped before it had a
// report; strFolder is the folder as given.
std::string ErrorOnlyJson(const CliError& error, const std::string& strFolder);

// The ranges as JSON objects, for the check and the probe.
std::string BadRangesJson(const std::vector<BadRange>& ranges);
