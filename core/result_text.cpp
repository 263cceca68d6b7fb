/*
 * Turns byte counts into the sentences shown to the user; each number passes through
 * FormatGroupedDigits, so that all texts write their digits alike.
 */
#include <limits>

#include "core/core.h"

std::string FormatGroupedDigits(uint64_t total) {
    const std::string strDigits = std::to_string(total);
    std::string strGrouped;
    // Room for the digits and at most one separator per three of them: 1234567 has 7 digits,
    // reserves 9 and becomes 1.234.567.
    strGrouped.reserve(strDigits.size() + strDigits.size() / 3);
    for (std::size_t i = 0; i < strDigits.size(); ++i) {
        // A separator goes before every digit that starts a group of three from the right.
        if (i != 0 && (strDigits.size() - i) % 3 == 0) {
            strGrouped += '.';
        }
        strGrouped += strDigits[i];
    }
    return strGrouped;
}

std::string FormatResultText(uint64_t total) {
    return FormatGroupedDigits(total) + " Bytes";
}

std::string ResultTextFor(std::optional<uint64_t> total) {
    // No total means that the product did not fit 64 bits, so the text names the largest count
    // that does.
    if (!total) {
        return "Too large: more than " + FormatResultText(std::numeric_limits<uint64_t>::max());
    }
    return FormatResultText(*total);
}

std::string TooLargeErrorText(uint64_t qwLargestLength) {
    return "The file size is too large: a file can hold at most " +
           FormatGroupedDigits(qwLargestLength) + " bytes.";
}

std::string LengthNotSetErrorText(uint64_t qwAsked, uint64_t qwActual) {
    return "The file system did not set the length: the file is " + FormatGroupedDigits(qwActual) +
           " bytes long, not " + FormatGroupedDigits(qwAsked) + " bytes.";
}
