#include "cli/cli_args.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "cli/report.h"
#include "core/core.h"
#include "res/unit_texts.h"

// A unit word's place in the list indexes the multipliers.
static_assert(UnitTextCount() == g_unitMultipliers.size());

namespace {

constexpr uint64_t KIBI = 1024;
constexpr uint64_t KILO = 1000;

constexpr uint64_t Power(uint64_t qwBase, int nExponent) {
    uint64_t qwResult = 1;
    for (int n = 0; n < nExponent; ++n) {
        qwResult *= qwBase;
    }
    return qwResult;
}

// Matched exactly, case included, as coreutils reads them: the single letters in either case
// and "kB" as well, but "kb" or "mib" is refused rather than guessed at.
constexpr std::array<std::pair<std::string_view, uint64_t>, 25> SIZE_SUFFIXES = {{
    {"K", Power(KIBI, 1)},   {"M", Power(KIBI, 2)},   {"G", Power(KIBI, 3)},
    {"T", Power(KIBI, 4)},   {"P", Power(KIBI, 5)},   {"E", Power(KIBI, 6)},
    {"k", Power(KIBI, 1)},   {"m", Power(KIBI, 2)},   {"g", Power(KIBI, 3)},
    {"t", Power(KIBI, 4)},   {"p", Power(KIBI, 5)},   {"e", Power(KIBI, 6)},
    {"KiB", Power(KIBI, 1)}, {"MiB", Power(KIBI, 2)}, {"GiB", Power(KIBI, 3)},
    {"TiB", Power(KIBI, 4)}, {"PiB", Power(KIBI, 5)}, {"EiB", Power(KIBI, 6)},
    {"KB", Power(KILO, 1)},  {"kB", Power(KILO, 1)},  {"MB", Power(KILO, 2)},
    {"GB", Power(KILO, 3)},  {"TB", Power(KILO, 4)},  {"PB", Power(KILO, 5)},
    {"EB", Power(KILO, 6)},
}};

const std::pair<std::string_view, uint64_t>* FindSuffix(std::string_view strSuffix) {
    const auto* pSuffix = std::find_if(SIZE_SUFFIXES.begin(), SIZE_SUFFIXES.end(),
                                       [&](const auto& entry) { return entry.first == strSuffix; });
    return pSuffix == SIZE_SUFFIXES.end() ? nullptr : pSuffix;
}

// A seed's text as --seed=N or --seed N gives it.
std::optional<std::string> ParseSeed(std::string_view strText, CliArgs& args) {
    if (auto strError = ParseSeedValue(strText, args.seed)) {
        return strError;
    }
    args.bRandom = true;
    return std::nullopt;
}

// One short option of a group such as -rqf.
std::optional<std::string> TakeShortOption(char cOption, CliArgs& args, bool& bDone) {
    switch (cOption) {
        case 'r':
            args.bRandom = true;
            return std::nullopt;
        case 'q':
            args.bQuick = true;
            return std::nullopt;
        case 'f':
            args.bForce = true;
            return std::nullopt;
        case 'h':
            args.action = CliAction::Help;
            bDone = true;
            return std::nullopt;
        case 'V':
            args.action = CliAction::Version;
            bDone = true;
            return std::nullopt;
        default:
            return "unknown option " + QuotedArgument(std::string("-") + cOption) + HelpHint();
    }
}

std::optional<std::string> TakeOperands(const std::vector<std::string_view>& operands,
                                        CliArgs& args) {
    if (operands.size() < 2) {
        return std::string(operands.empty() ? "missing SIZE and FILE operands"
                                            : "missing FILE operand") +
               HelpHint();
    }
    const std::optional<SizeOperand> size = ParseSizeOperand(operands[0]);
    if (!size) {
        return "SIZE must be a whole number, optionally with a suffix such as K, MiB or GB, not " +
               QuotedArgument(operands[0]) + HelpHint();
    }
    args.total = size->total;
    const std::optional<int32_t> unit = UnitIndex(operands[1]);
    if (unit && size->bSuffixed) {
        return "a SIZE with a suffix takes no UNIT: " + QuotedArgument(operands[0]) + " " +
               QuotedArgument(operands[1]) + HelpHint();
    }
    // "5 GB f": a suffix written apart from its number (./GB names a file of that name).
    if (!unit && !size->bSuffixed && FindSuffix(operands[1])) {
        return "a suffix is written onto its number: did you mean " +
               QuotedArgument(std::string(operands[0]) + std::string(operands[1])) + "?" +
               HelpHint();
    }
    // A bare number and two more operands: SIZE UNIT FILE, with the UNIT mistyped.
    if (!unit && !size->bSuffixed && operands.size() >= 3) {
        return "UNIT must be one of " + UnitTextList() + ", not " + QuotedArgument(operands[1]) +
               HelpHint();
    }
    const std::size_t nWanted = unit ? 3 : 2;
    if (operands.size() < nWanted) {
        // More likely a forgotten FILE than a file named like a unit; ./Mb names that file.
        return "missing FILE operand after the UNIT " + QuotedArgument(operands[1]) + HelpHint();
    }
    if (operands.size() > nWanted) {
        return "extra operand " + QuotedArgument(operands[nWanted]) + HelpHint();
    }
    if (unit) {
        const uint64_t qwMultiplier = g_unitMultipliers[static_cast<std::size_t>(*unit)];
        if (args.total && *args.total != 0 &&
            qwMultiplier > std::numeric_limits<uint64_t>::max() / *args.total) {
            args.total.reset();
        } else if (args.total) {
            *args.total *= qwMultiplier;
        }
    }
    const std::string_view strFile = operands.back();
    if (strFile.empty()) {
        return "FILE must not be empty" + HelpHint();
    }
    args.strFile = std::string(strFile);
    args.bStream = strFile == STREAM_FILE_NAME;
    return std::nullopt;
}

}  // namespace

std::optional<uint64_t> ParseWholeNumber(std::string_view strText) {
    if (strText.empty()) {
        return std::nullopt;
    }
    uint64_t qwValue = 0;
    for (const char c : strText) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto nDigit = static_cast<uint64_t>(c - '0');
        if (qwValue > (std::numeric_limits<uint64_t>::max() - nDigit) / 10) {
            return std::nullopt;
        }
        qwValue = qwValue * 10 + nDigit;
    }
    return qwValue;
}

std::optional<SizeOperand> ParseSizeOperand(std::string_view strText) {
    const std::size_t nDigits = strText.find_first_not_of("0123456789");
    const std::string_view strNumber = strText.substr(0, nDigits);
    const std::string_view strSuffix =
        nDigits == std::string_view::npos ? std::string_view() : strText.substr(nDigits);
    if (strNumber.empty()) {
        return std::nullopt;
    }
    uint64_t qwMultiplier = 1;
    if (!strSuffix.empty()) {
        const auto* pSuffix = FindSuffix(strSuffix);
        if (!pSuffix) {
            return std::nullopt;
        }
        qwMultiplier = pSuffix->second;
    }
    SizeOperand size;
    size.bSuffixed = !strSuffix.empty();
    // Only digits are left, so a number that does not parse is one beyond 64 bits.
    const std::optional<uint64_t> number = ParseWholeNumber(strNumber);
    if (number &&
        (*number == 0 || qwMultiplier <= std::numeric_limits<uint64_t>::max() / *number)) {
        size.total = *number * qwMultiplier;
    }
    return size;
}

std::string HelpHint() {
    return " (see 'vantor-cli --help')";
}

std::string QuotedArgument(std::string_view strText) {
    std::string strQuoted(1, '\'');
    strQuoted.append(ShownName(std::string(strText)));
    strQuoted += '\'';
    return strQuoted;
}

std::optional<std::string> ParseSeedValue(std::string_view strText, std::optional<uint64_t>& seed) {
    seed = ParseWholeNumber(strText);
    if (!seed) {
        return "--seed takes a whole number from 0 to 18446744073709551615, not " +
               QuotedArgument(strText) + HelpHint();
    }
    return std::nullopt;
}

std::optional<std::string> ParseCliArgs(const std::vector<std::string_view>& arguments,
                                        CliArgs& args) {
    args = CliArgs{};
    std::vector<std::string_view> operands;
    bool bOptionsEnded = false;
    bool bVerify = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view strArg = arguments[i];
        if (bOptionsEnded || strArg.size() < 2 || strArg[0] != '-') {
            operands.push_back(strArg);
            continue;
        }
        if (strArg == "--") {
            bOptionsEnded = true;
        } else if (strArg == "--random") {
            args.bRandom = true;
        } else if (strArg == "--quick") {
            args.bQuick = true;
        } else if (strArg == "--force") {
            args.bForce = true;
        } else if (strArg == "--sync") {
            args.bSync = true;
        } else if (strArg == "--verify") {
            bVerify = true;
        } else if (strArg == "--progress") {
            args.progress = true;
        } else if (strArg == "--no-progress") {
            args.progress = false;
        } else if (strArg == "--json") {
            args.bJson = true;
        } else if (strArg == "--help") {
            args.action = CliAction::Help;
            return std::nullopt;
        } else if (strArg == "--version") {
            args.action = CliAction::Version;
            return std::nullopt;
        } else if (strArg.starts_with("--seed=")) {
            if (auto strError = ParseSeed(strArg.substr(7), args)) {
                return strError;
            }
        } else if (strArg == "--seed") {
            if (i + 1 == arguments.size()) {
                return "--seed needs a number" + HelpHint();
            }
            if (auto strError = ParseSeed(arguments[++i], args)) {
                return strError;
            }
        } else if (strArg[1] == '-') {
            return "unknown option " + QuotedArgument(strArg) + HelpHint();
        } else {
            bool bDone = false;
            for (const char cOption : strArg.substr(1)) {
                if (auto strError = TakeShortOption(cOption, args, bDone)) {
                    return strError;
                }
                if (bDone) {
                    return std::nullopt;
                }
            }
        }
    }
    if (auto strError = TakeOperands(operands, args)) {
        return strError;
    }
    if (bVerify) {
        args.action = CliAction::Verify;
        // A stream is checked only against the seed that made it.
        if (args.bRandom && !args.bQuick && !args.seed) {
            return "--verify of random content needs the --seed it was made with" + HelpHint();
        }
    } else if (args.bStream && args.bQuick) {
        return "--quick sets a file's length, which standard output does not have" + HelpHint();
    }
    return std::nullopt;
}
