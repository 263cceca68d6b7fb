// vantor-cli's command line: what it asks for, or why it is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class CliAction { Create, Verify, Help, Version };

// The FILE that stands for standard output (standard input for --verify); no file of that
// name is ever made.
inline constexpr std::string_view STREAM_FILE_NAME = "-";

struct CliArgs {
    CliAction action = CliAction::Create;
    std::string strFile;
    std::optional<uint64_t> total;  // empty when the size does not fit in 64 bits
    bool bRandom = false;           // set by --seed too
    bool bQuick = false;            // wins over bRandom, as in the window
    bool bForce = false;
    bool bJson = false;
    bool bSync = false;    // the run ends once its bytes are on the medium
    bool bStream = false;  // FILE is STREAM_FILE_NAME
    std::optional<uint64_t> seed;
    std::optional<bool> progress;  // empty: on when stderr is a terminal
};

// A SIZE operand in bytes: digits with an optional suffix written onto them. Nothing when
// the text is no such size; a size too large for 64 bits is a size, with an empty total.
struct SizeOperand {
    std::optional<uint64_t> total;
    bool bSuffixed = false;
};
std::optional<SizeOperand> ParseSizeOperand(std::string_view strText);

// Whole numbers in plain decimal digits, no sign and no blanks; nothing above 2^64 - 1.
std::optional<uint64_t> ParseWholeNumber(std::string_view strText);

// What every usage error of vantor-cli ends with: " (see 'vantor-cli --help')".
std::string HelpHint();

// An argument quoted for a usage error, shown as names are, so that one with a line break
// keeps the error to one line.
std::string QuotedArgument(std::string_view strText);

// A --seed value into seed, or the line that refuses it.
std::optional<std::string> ParseSeedValue(std::string_view strText, std::optional<uint64_t>& seed);

// Fills args from the arguments after the program's name, or returns the one line that says
// what is wrong, naming the option or operand.
std::optional<std::string> ParseCliArgs(const std::vector<std::string_view>& arguments,
                                        CliArgs& args);
