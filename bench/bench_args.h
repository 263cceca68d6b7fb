// The command line and report formatting that both bench drivers share, so that the same
// arguments ask both for the same run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "core/creation_run.h"
#include "core/decimal_text.h"
#include "res/unit_texts.h"

// The unit index is used straight as an index into the multipliers.
static_assert(UnitTextCount() == g_unitMultipliers.size());

struct BenchArgs {
    CreationForm form;
    bool bYes = false;
};

// Plain decimal digits only: no sign, no spaces, at most 32 bits.
inline std::optional<uint32_t> ParseSize(std::string_view strText) {
    if (strText.find_first_of(" \t") != std::string_view::npos) {
        return std::nullopt;
    }
    return ParseUnsignedDecimal(strText);
}

// Fills args, or returns why the command line is refused.
inline std::optional<std::string> ParseArgs(int argc, char** argv, BenchArgs& args) {
    std::vector<std::string_view> operands;
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view strArg = argv[i];
        if (!bOptionsEnded && strArg.size() > 1 && strArg[0] == '-') {
            if (strArg == "--") {
                bOptionsEnded = true;
            } else if (strArg == "--random") {
                args.form.bRandom = true;
            } else if (strArg == "--quick") {
                args.form.bQuick = true;
            } else if (strArg == "--yes") {
                args.bYes = true;
            } else {
                return "unknown option '" + std::string(strArg) + "'";
            }
            continue;
        }
        operands.push_back(strArg);
    }
    if (operands.size() != 3) {
        return "expected SIZE UNIT PATH, got " + std::to_string(operands.size()) + " operand(s)";
    }
    const std::optional<uint32_t> size = ParseSize(operands[0]);
    if (!size) {
        return "SIZE must be a whole number from 0 to 4294967295, not '" +
               std::string(operands[0]) + "'";
    }
    const std::optional<int32_t> unit = UnitIndex(operands[1]);
    if (!unit) {
        return "unknown UNIT '" + std::string(operands[1]) + "'";
    }
    args.form.dwSize = *size;
    args.form.nUnit = *unit;
    args.form.strFilename = std::string(operands[2]);
    return std::nullopt;
}

inline std::string JsonNumber(const std::optional<uint64_t>& value) {
    return value ? std::to_string(*value) : "null";
}

inline std::string JsonReal(const std::optional<double>& value) {
    if (!value) {
        return "null";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", *value);
    return buffer;
}
