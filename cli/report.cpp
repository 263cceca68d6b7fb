/*
 * Turns a finished CliReport into text: a JSON object, one or two lines for people, or a one-line
 * summary after a failure. Names in the lines for people pass through LineName and then ShownName,
 * so a stream gets a readable name and a control character cannot break the line; the JSON takes
 * the name it is given. The report functions only build strings, while PrintToStandardOutput
 * writes one and folds a failed write into the exit code.
 */
#include "cli/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/amounts.h"
#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "platform/standard_streams.h"

namespace {

// Empty when no bytes moved or no time was measured: the JSON then says null and the human line
// leaves the rate out.
std::optional<double> Rate(const CliReport& report) {
    if (report.qwBytes == 0 || report.seconds <= 0.0) {
        return std::nullopt;
    }
    return static_cast<double>(report.qwBytes) / report.seconds;
}

std::string ContentWords(const CliReport& report) {
    if (report.strMode == "random") {
        return "random, seed " + JsonNumber(report.seed);
    }
    return report.strMode;
}

bool IsControl(char c) {
    // Where char is signed, the bytes of a UTF-8 name from 0x80 up are negative and would pass for
    // control characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

}  // namespace

std::string ShownName(const std::string& strFile) {
    // A backslash alone does not trigger escaping. Once a control character does, backslashes are
    // doubled too, so that a real one cannot be taken for the start of an escape.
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
            // Always three digits, so that a digit following in the name is not read as part of
            // the escape: byte 0x1b and then "1" becomes \0331.
            std::snprintf(szOctal, sizeof szOctal, "\\%03o", static_cast<unsigned char>(c));
            strShown += szOctal;
        } else {
            strShown += c;
        }
    }
    return strShown;
}

std::string LineName(const std::string& strFile, bool bVerify) {
    if (strFile == STREAM_FILE_NAME) {
        return bVerify ? "standard input" : "standard output";
    }
    return strFile;
}

std::optional<std::string> ErrnoName(std::error_code error) {
    // Only these two categories are looked up as errno numbers; the same number from another
    // category could yield the name of an unrelated error.
    if (!error || (error.category() != std::system_category() &&
                   error.category() != std::generic_category())) {
        return std::nullopt;
    }
    // Returns null for a number it does not know, which a std::string must not be built from.
    const char* szName = ::strerrorname_np(error.value());
    if (!szName) {
        return std::nullopt;
    }
    return std::string(szName);
}

int PrintToStandardOutput(const std::string& strText, bool bStdoutClosed, int nExit) {
    if (const std::optional<std::string> strWhy = WriteToStandardOutput(strText, bStdoutClosed)) {
        std::fprintf(stderr, "vantor-cli: cannot write to stdout: %s\n", strWhy->c_str());
        // A run that had already failed keeps its own exit code; only a successful one becomes
        // EXIT_FAILED because its report could not be written.
        return nExit == EXIT_DONE ? EXIT_FAILED : nExit;
    }
    return nExit;
}

std::string JsonErrorObject(const CliError& error, const std::string& strFile) {
    return "{\"message\": " + JsonString(error.strMessage) +
           ", \"errno\": " + JsonString(ErrnoName(error.error)) +
           ", \"file\": " + JsonString(strFile) + "}";
}

// A verify and a creation share most keys but differ in "checked" or "written", and in the
// findings or "synced". The object ends with a newline, and "error" appears only when there is
// one.
std::string JsonReport(const std::string& strFile, const CliReport& report) {
    const std::optional<double> rate = Rate(report);
    std::string strJson =
        "{\"total\": " + JsonNumber(report.total) + ", \"" +
        (report.bVerify ? "checked" : "written") + "\": " + std::to_string(report.qwBytes) +
        ", \"seconds\": " + Fixed(report.seconds, 6) +
        ", \"bytes_per_second\": " + (rate ? Fixed(*rate, 0) : "null") + ", \"mode\": \"" +
        report.strMode +
        "\", \"seed\": " + (report.seed ? JsonString(std::to_string(*report.seed)) : "null");
    if (report.bVerify) {
        strJson += ", \"verified\": " + JsonBool(report.bVerified) +
                   ", \"first_difference\": " + JsonNumber(report.firstDifference) +
                   ", \"differing_blocks\": " + std::to_string(report.qwDifferingBlocks);
    } else {
        // A creation always gets this key, with an unset value as false; HumanReport leaves an
        // unset one out.
        strJson += ", \"synced\": " + JsonBool(report.synced.value_or(false));
    }
    strJson += ", \"allocated\": " + JsonNumber(report.allocated) +
               ", \"filesystem\": " + JsonString(report.fileSystem);
    if (report.error) {
        strJson += ", \"error\": " + JsonErrorObject(*report.error, strFile);
    }
    return strJson + "}\n";
}

// The first line tells what was done and how fast. The second, with allocation and sync, is left
// out when neither is known.
std::string HumanReport(const std::string& strFile, const CliReport& report) {
    const std::optional<double> rate = Rate(report);
    const std::string strName = ShownName(LineName(strFile, report.bVerify));
    std::string strFirst = strName + ": ";
    const std::string strTotal = report.total ? ByteCountText(*report.total) : "too many bytes";
    if (report.bVerify) {
        strFirst += ByteCountText(report.qwBytes) + " checked";
        // A verify that did not succeed adds nothing here, so the line claims only how much was
        // checked.
        strFirst += report.bVerified ? ", as made" : "";
    } else if (report.strMode == "quick") {
        // Quick mode reports the length that was set, not qwBytes.
        strFirst += "length set to " + strTotal;
    } else {
        strFirst += ByteCountText(report.qwBytes) + " written";
    }
    strFirst += " (" + ContentWords(report) + ") in " + Fixed(report.seconds, 3) + " s";
    if (rate) {
        strFirst += ", " + RateText(*rate);
    }
    std::string strSecond;
    if (report.allocated) {
        strSecond = ByteCountText(*report.allocated) + " allocated";
        // The file system is named only beside an allocation; without one it is not shown, even if
        // known.
        if (report.fileSystem) {
            strSecond += ", on " + *report.fileSystem;
        }
    }
    if (report.synced) {
        strSecond += std::string(strSecond.empty() ? "" : ", ") +
                     (*report.synced ? "synced to the medium" : "not synced");
    }
    return strFirst + "\n" + (strSecond.empty() ? "" : strName + ": " + strSecond + "\n");
}

std::string FailureSummary(const std::string& strFile, const CliReport& report) {
    // A verify that read it all told its finding in its error line; a stream's reader has
    // the bytes themselves.
    if (report.qwBytes == 0 || (report.bVerify && report.total == report.qwBytes) ||
        strFile == STREAM_FILE_NAME) {
        return "";
    }
    const std::string strTotal = report.total ? std::to_string(*report.total) : "too many";
    return "vantor-cli: " + ShownName(LineName(strFile, report.bVerify)) + ": " +
           (report.bVerify ? "checked " : "written ") + ByteCountText(report.qwBytes) + " of " +
           strTotal + "\n";
}
