// The core's chief header: units, byte totals, the result line's text and the block size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Bytes, Kb, Mb, Gb, Tb, Pb, Eb. Only Kb is 1024 times the unit below it; every step above
// is a factor of 1000. The unit list's positions index this table.
inline constexpr std::array<uint64_t, 7> g_unitMultipliers = {
    1ULL,
    1024ULL,
    1024000ULL,
    1024000000ULL,
    1024000000000ULL,
    1024000000000000ULL,
    1024000000000000000ULL,
};

// The block: what the progress bar steps by and what the tail is left over from.
inline constexpr uint32_t CREATE_BLOCK_SIZE = 32768;

// Whole blocks that one write call carries: the page cache takes fewer, larger writes
// faster, up to a size past which some kernels fall into a slow mode on long runs
// (bench/write_sweep.py measures it).
inline constexpr uint32_t WRITE_BATCH_BLOCKS = 4;

// The total that nSize units stand for, or nothing when it does not fit in 64 bits.
// nUnit must index g_unitMultipliers.
std::optional<uint64_t> TotalBytes(uint32_t dwSize, int32_t nUnit);

// The total's digits in groups of three separated by '.', whatever the locale.
std::string FormatGroupedDigits(uint64_t total);

// "5.120.000 Bytes".
std::string FormatResultText(uint64_t total);

// The result line for a total, including the one shown when the total does not fit.
std::string ResultTextFor(std::optional<uint64_t> total);

// The error box's text when the total is more than a file can hold: the limit that the file
// system gives.
std::string TooLargeErrorText(uint64_t qwLargestLength);

// The error box's text when the file system kept another length than the one set.
std::string LengthNotSetErrorText(uint64_t qwAsked, uint64_t qwActual);
