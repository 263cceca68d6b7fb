/*
 * Tells whether a command line asks for one of the whole-medium forms and turns it into a
 * MediumArgs, or into the one line that says what is wrong. IsMediumCommand is the gate: main asks
 * it first, and ParseMediumArgs then works on the same arguments. Parsing takes two passes, since
 * the form may stand after its options: the first sorts arguments into form, operands and options,
 * the second judges the options against the form. Checks across several options and of the folder
 * come last, so an error in a single option is reported before them.
 */
#include "cli/medium_args.h"

#include <algorithm>

#include "cli/cli_args.h"
#include "core/fill_blocks.h"

namespace {

// Gives the spelling used in error lines. The return after the switch serves a value outside the
// enumerators.
const char* ActionOption(MediumAction action) {
    switch (action) {
        case MediumAction::Fill:
            return "--fill";
        case MediumAction::Check:
            return "--check";
        case MediumAction::Probe:
            return "--probe";
    }
    return "--fill";
}

// The options each form takes besides --json, --progress and --no-progress.
bool TakesOption(MediumAction action, std::string_view strName) {
    // A probe matches neither return's condition, so it takes none of these names; a check takes
    // only --resume.
    if (action == MediumAction::Fill) {
        return strName == "--seed" || strName == "--piece" || strName == "--leave" ||
               strName == "--resume" || strName == "--force";
    }
    return action == MediumAction::Check && strName == "--resume";
}

// Both an operand that does not parse and one that parses without a total are refused. qwBytes is
// written only on success, so the default stays in place after an error.
std::optional<std::string> ParseSize(std::string_view strName, std::string_view strText,
                                     uint64_t& qwBytes) {
    const std::optional<SizeOperand> size = ParseSizeOperand(strText);
    if (!size || !size->total) {
        return std::string(strName) +
               " takes a size: a whole number, optionally with a suffix such as K, MiB or GB, "
               "not " +
               QuotedArgument(strText) + HelpHint();
    }
    qwBytes = *size->total;
    return std::nullopt;
}

}  // namespace

bool IsMediumCommand(const std::vector<std::string_view>& arguments) {
    // The answer is held until the loop ends, because a --help after the form must still win:
    // "--fill DIR --help" gives false and main goes on to its general parser.
    bool bMedium = false;
    for (const std::string_view strArg : arguments) {
        if (strArg == "--") {
            break;
        }
        // --help and --version answer whatever else is asked, as in the other forms.
        if (strArg == "--help" || strArg == "--version" || strArg == "-h" || strArg == "-V") {
            return false;
        }
        bMedium = bMedium || strArg == "--fill" || strArg == "--check" || strArg == "--probe";
    }
    return bMedium;
}

std::optional<std::string> ParseMediumArgs(const std::vector<std::string_view>& arguments,
                                           MediumArgs& args) {
    // Starts from the defaults, so nothing from an earlier use of args survives.
    args = MediumArgs{};
    std::optional<MediumAction> action;
    std::vector<std::string_view> operands;
    // Options that take a value, with it, in the order given; looked at once the form is known.
    std::vector<std::pair<std::string_view, std::string_view>> options;
    bool bOptionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view strArg = arguments[i];
        // A lone "-" and an empty argument count as operands, and the length test also keeps
        // strArg[0] from being read on an empty one. After "--" everything is an operand, so a
        // folder named "--fill" can be given.
        if (bOptionsEnded || strArg.size() < 2 || strArg[0] != '-') {
            operands.push_back(strArg);
            continue;
        }
        if (strArg == "--") {
            bOptionsEnded = true;
            continue;
        }
        std::optional<MediumAction> named;
        if (strArg == "--fill") {
            named = MediumAction::Fill;
        } else if (strArg == "--check") {
            named = MediumAction::Check;
        } else if (strArg == "--probe") {
            named = MediumAction::Probe;
        }
        if (named) {
            // Naming the same form twice is accepted; only two different forms clash.
            if (action && *action != *named) {
                return std::string(ActionOption(*action)) + " and " + ActionOption(*named) +
                       " cannot be combined" + HelpHint();
            }
            action = named;
            continue;
        }
        // Splits at the first "=": "--piece=2G" gives the name "--piece" and the value "2G".
        // Without one, substr up to npos yields the whole argument as the name.
        const std::size_t nEquals = strArg.find('=');
        const std::string_view strName = strArg.substr(0, nEquals);
        if (strName == "--seed" || strName == "--piece" || strName == "--leave") {
            std::string_view strValue;
            if (nEquals != std::string_view::npos) {
                strValue = strArg.substr(nEquals + 1);
            } else if (i + 1 < arguments.size()) {
                // Takes the next argument as the value even if it begins with a dash, and steps i
                // past it so that it is not read again.
                strValue = arguments[++i];
            } else {
                return std::string(strName) + " needs a value" + HelpHint();
            }
            options.emplace_back(strName, strValue);
        } else if (nEquals == std::string_view::npos &&
                   (strArg == "--resume" || strArg == "--force" || strArg == "--json" ||
                    strArg == "--progress" || strArg == "--no-progress")) {
            options.emplace_back(strArg, std::string_view());
        } else {
            return "unknown option " + QuotedArgument(strArg) + " for this form" + HelpHint();
        }
    }
    args.action = *action;  // IsMediumCommand said there is one
    const std::string strForm = ActionOption(args.action);
    // Going in the order given lets the later of --progress and --no-progress win. The names
    // common to all forms are handled before TakesOption, which would refuse them.
    for (const auto& [strName, strValue] : options) {
        if (strName == "--json") {
            args.bJson = true;
        } else if (strName == "--progress") {
            args.progress = true;
        } else if (strName == "--no-progress") {
            args.progress = false;
        } else if (!TakesOption(args.action, strName)) {
            return strForm + " takes no " + std::string(strName) + HelpHint();
        } else if (strName == "--resume") {
            args.bResume = true;
        } else if (strName == "--force") {
            args.bForce = true;
        } else if (strName == "--seed") {
            if (auto strError = ParseSeedValue(strValue, args.seed)) {
                return strError;
            }
        } else if (auto strError = ParseSize(strName, strValue,
                                             strName == "--piece" ? args.qwPiece : args.qwLeave)) {
            return strError;
        }
    }
    if (args.bResume && args.bForce) {
        return "--resume and --force cannot be combined" + HelpHint();
    }
    if (args.bResume && args.seed) {
        return "--resume goes on with the fill's own seed and takes no --seed" + HelpHint();
    }
    // A piece of exactly one block passes; anything smaller, 0 included, does not.
    if (args.qwPiece < FILL_BLOCK_SIZE) {
        return "--piece must be at least " + std::to_string(FILL_BLOCK_SIZE) + " bytes" +
               HelpHint();
    }
    if (operands.empty()) {
        return strForm + " needs a DIR operand" + HelpHint();
    }
    if (operands.size() > 1) {
        return "extra operand " + QuotedArgument(operands[1]) + HelpHint();
    }
    if (operands[0].empty()) {
        return "DIR must not be empty" + HelpHint();
    }
    // The views point into the caller's arguments; args keeps its own copy.
    args.strFolder = std::string(operands[0]);
    return std::nullopt;
}
