#include "cli/report.h"

#include <algorithm>
#include <cstdio>

#include "core/core.h"

namespace {

std::string JsonNumber(const std::optional<uint64_t>& value) {
    return value ? std::to_string(*value) : "null";
}

std::optional<double> Rate(const CliReport& report) {
    if (report.qwBytes == 0 || report.seconds <= 0.0) {
        return std::nullopt;
    }
    return static_cast<double>(report.qwBytes) / report.seconds;
}

std::string Fixed(double value, int nDecimals) {
    char szText[64];
    std::snprintf(szText, sizeof szText, "%.*f", nDecimals, value);
    return szText;
}

// Only for texts of digits and plain words, which need no escaping.
std::string JsonString(const std::string& strText) {
    std::string strJson(1, '"');
    strJson += strText;
    strJson += '"';
    return strJson;
}

std::string ContentWords(const CliReport& report) {
    if (report.strMode == "random") {
        return "random, seed " + JsonNumber(report.seed);
    }
    return report.strMode;
}

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

}  // namespace

std::string ShownName(const std::string& strFile) {
    if (std::none_of(strFile.begin(), strFile.end(), IsControl)) {
        return strFile;
    }
    std::string strShown;
    for (const char c : strFile) {
        if (c == '\\') {
            strShown += "\\\\";
        } else if (c == '\n') {
            strShown += "\\n";
        } else if (c == '\t') {
            strShown += "\\t";
        } else if (IsControl(c)) {
            char szOctal[8];
            std::snprintf(szOctal, sizeof szOctal, "\\%03o", static_cast<unsigned char>(c));
            strShown += szOctal;
        } else {
            strShown += c;
        }
    }
    return strShown;
}

std::string JsonReport(const CliReport& report) {
    const std::optional<double> rate = Rate(report);
    std::string strJson =
        "{\"total\": " + JsonNumber(report.total) + ", \"" +
        (report.bVerify ? "checked" : "written") + "\": " + std::to_string(report.qwBytes) +
        ", \"seconds\": " + Fixed(report.seconds, 6) +
        ", \"bytes_per_second\": " + (rate ? Fixed(*rate, 0) : "null") + ", \"mode\": \"" +
        report.strMode +
        "\", \"seed\": " + (report.seed ? JsonString(std::to_string(*report.seed)) : "null");
    if (report.bVerify) {
        strJson += std::string(", \"verified\": ") + (report.bVerified ? "true" : "false") +
                   ", \"first_difference\": " + JsonNumber(report.firstDifference) +
                   ", \"differing_blocks\": " + std::to_string(report.qwDifferingBlocks);
    }
    // The type names are ours, plain words that need no escaping.
    strJson += ", \"allocated\": " + JsonNumber(report.allocated) + ", \"filesystem\": \"" +
               report.strFileSystem + "\"}\n";
    return strJson;
}

std::string HumanReport(const std::string& strFile, const CliReport& report) {
    const std::optional<double> rate = Rate(report);
    const std::string strName = ShownName(strFile);
    std::string strFirst = strName + ": ";
    const std::string strTotal = report.total ? FormatGroupedDigits(*report.total) : "too many";
    if (report.bVerify) {
        strFirst += FormatGroupedDigits(report.qwBytes) + " of " + strTotal + " bytes checked";
        strFirst += report.bVerified ? ", as made" : (report.firstDifference ? ", differing" : "");
    } else if (report.strMode == "quick") {
        // A quick run writes nothing, so only this word tells a length set from one refused.
        strFirst +=
            (report.bFailed ? "length not set to " : "length set to ") + strTotal + " bytes";
    } else {
        strFirst += FormatGroupedDigits(report.qwBytes) + " of " + strTotal + " bytes written";
    }
    strFirst += " (" + ContentWords(report) + ") in " + Fixed(report.seconds, 3) + " s";
    if (rate) {
        strFirst += ", " + Fixed(*rate / 1e6, 1) + " MB/s";
    }
    const std::string strAllocated =
        report.allocated ? FormatGroupedDigits(*report.allocated) + " bytes" : "unknown bytes";
    return strFirst + "\n" + strName + ": " + strAllocated + " allocated, on " +
           report.strFileSystem + "\n";
}
