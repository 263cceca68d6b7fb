// The whole-medium forms of vantor-cli: --fill, --check and --probe of a folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class MediumAction { Fill, Check, Probe };

inline constexpr uint64_t DEFAULT_PIECE_BYTES = uint64_t{1} << 30;

struct MediumArgs {
    MediumAction action = MediumAction::Fill;
    std::string strFolder;
    std::optional<uint64_t> seed;
    uint64_t qwPiece = DEFAULT_PIECE_BYTES;
    uint64_t qwLeave = 0;
    bool bResume = false;
    bool bForce = false;
    bool bJson = false;
    std::optional<bool> progress;  // empty: on when stderr is a terminal
};

// Whether the arguments ask for one of these forms: --fill, --check or --probe before any "--",
// and no --help or --version.
bool IsMediumCommand(const std::vector<std::string_view>& arguments);

// Fills args, or returns the one line that says what is wrong.
std::optional<std::string> ParseMediumArgs(const std::vector<std::string_view>& arguments,
                                           MediumArgs& args);
