/*
 * Turns the finished reports of the fill, check and probe into text, either lines for people or
 * one JSON object on a single line. Each report function builds its output from small helpers that
 * write rates, class totals, bad ranges and the verdict, so the check and the probe show these
 * alike. Both derive the verdict in the same way from the tally, the lost-data flag, completeness
 * and the error. Nothing is printed here; the strings go back to the caller.
 */
#include "cli/medium_report.h"

#include <cinttypes>
#include <cstdio>

#include "cli/amounts.h"
#include "cli/json_text.h"
#include "cli/report.h"

namespace {

// A rate that was not measured becomes null, so a reader cannot mistake it for a rate of 0.
std::string JsonRate(const std::optional<double>& rate) {
    return rate ? Fixed(*rate, 0) : "null";
}

// Brings its own leading comma, so it can only follow another member. Without an error the key is
// left out altogether rather than set to null.
std::string JsonError(const std::optional<CliError>& error, const std::string& strFolder) {
    return error ? ",\"error\":" + JsonErrorObject(*error, strFolder) : "";
}

std::string HumanRate(const std::optional<double>& rate) {
    return rate ? RateText(*rate) : "unknown";
}

// Lists every class, those with 0 bytes included, so the keys are the same in each report. The
// index is cast to BlockClass, which means tally.bytes must keep the enum's order. The names go in
// unescaped and so must hold no quotes or backslashes.
std::string ClassBytesJson(const FillTally& tally) {
    std::string strJson = "{";
    for (std::size_t n = 0; n < BLOCK_CLASS_COUNT; ++n) {
        strJson += std::string(n ? "," : "") + "\"" + BlockClassName(static_cast<BlockClass>(n)) +
                   "\":" + std::to_string(tally.bytes[n]);
    }
    return strJson + "}";
}

std::string ClassLines(const FillTally& tally) {
    std::string strText;
    for (std::size_t n = 0; n < BLOCK_CLASS_COUNT; ++n) {
        // Two spaces and a name padded to 11 make 13 characters, 14 with the terminator. snprintf
        // would cut a name longer than 13 to fit, so a longer class name needs a larger buffer and
        // a wider column.
        char szName[16];
        std::snprintf(szName, sizeof szName, "  %-11s", BlockClassName(static_cast<BlockClass>(n)));
        strText += szName + ByteCountText(tally.bytes[n]) + "\n";
    }
    return strText;
}

std::string RangeLine(const BadRange& range) {
    std::string strLine = "  at " + std::to_string(range.qwOffset) + ", " +
                          ByteCountText(range.qwBytes) + " " + BlockClassName(range.kind);
    // qwBelongsAt is shown for aliased blocks alone; for the other classes it is left out here and
    // null in BadRangesJson.
    if (range.kind == BlockClass::Aliased) {
        strLine += ": belongs at " + std::to_string(range.qwBelongsAt);
    }
    return strLine + "\n";
}

// The first ranges for people; all kept ones go into the JSON.
constexpr std::size_t RANGES_SHOWN = 20;

// qwRangeCount counts all the ranges found, while tally.ranges may hold fewer, so the loop checks
// both the vector's size and the display limit. With 25 ranges found and at least 20 kept, 20 are
// listed and the last line says "and 5 more".
std::string RangeLines(const FillTally& tally) {
    std::string strText = "bad ranges: " + std::to_string(tally.qwRangeCount) + "\n";
    for (std::size_t n = 0; n < tally.ranges.size() && n < RANGES_SHOWN; ++n) {
        strText += RangeLine(tally.ranges[n]);
    }
    if (tally.qwRangeCount > RANGES_SHOWN) {
        strText += "  ... and " + std::to_string(tally.qwRangeCount - RANGES_SHOWN) +
                   " more (--json lists the first " + std::to_string(BAD_RANGES_KEPT) + ")\n";
    }
    return strText;
}

// The quotes are part of the returned text, because null must stand without them. The callers
// never pass both flags as true.
std::string VerdictJson(bool bGood, bool bFaulty) {
    return bGood ? "\"good\"" : bFaulty ? "\"faulty\"" : "null";
}

}  // namespace

// The error is the first member here, so JsonError with its leading comma would not do.
std::string ErrorOnlyJson(const CliError& error, const std::string& strFolder) {
    return "{\"error\":" + JsonErrorObject(error, strFolder) + "}\n";
}

// Each object has the same four keys; belongs_at is null unless the class is aliased. No ranges
// give "[]".
std::string BadRangesJson(const std::vector<BadRange>& ranges) {
    std::string strJson = "[";
    for (std::size_t n = 0; n < ranges.size(); ++n) {
        const BadRange& range = ranges[n];
        strJson += std::string(n ? "," : "") + "{\"offset\":" + std::to_string(range.qwOffset) +
                   ",\"bytes\":" + std::to_string(range.qwBytes) + ",\"class\":\"" +
                   BlockClassName(range.kind) + "\",\"belongs_at\":" +
                   (range.kind == BlockClass::Aliased ? std::to_string(range.qwBelongsAt)
                                                      : std::string("null")) +
                   "}";
    }
    return strJson + "]";
}

std::string FillReportText(const FillReport& report, bool bJson) {
    if (bJson) {
        // The seed is written as a string because many JSON readers keep numbers as doubles, which
        // are exact only up to 2^53, and a seed may use all 64 bits. A changed digit would make it
        // a different seed.
        return "{\"total\":" + std::to_string(report.qwTotal) +
               ",\"files\":" + std::to_string(report.nFiles) + ",\"seed\":\"" +
               std::to_string(report.qwSeed) + "\",\"synced\":" + JsonBool(report.bSynced) +
               ",\"complete\":" + JsonBool(report.bComplete) + ",\"cache\":\"" +
               (report.bDirect ? "direct" : "dropped") +
               "\",\"bytes_per_second\":" + JsonRate(report.bytesPerSecond) +
               JsonError(report.error, report.strFolder) + "}\n";
    }
    std::string strText = std::string(report.bComplete ? "filled " : "partly filled ") +
                          ShownName(report.strFolder) + ": " + ByteCountText(report.qwTotal) +
                          " in " + std::to_string(report.nFiles) + " check file" +
                          (report.nFiles == 1 ? "" : "s") + ", seed " +
                          std::to_string(report.qwSeed) + "\n";
    strText += std::string(report.bSynced ? "synced" : "not synced") +
               ", cache bypassed: " + (report.bDirect ? "direct" : "dropped") + ", " +
               HumanRate(report.bytesPerSecond) + "\n";
    // The closing hint follows completeness: a full fill is ready to be checked, a partial one can
    // be resumed.
    if (report.bComplete) {
        strText += "check it with: vantor-cli --check " + ShownName(report.strFolder) + "\n";
    } else {
        strText += "go on with: vantor-cli --fill --resume " + ShownName(report.strFolder) + "\n";
    }
    return strText;
}

std::string CheckReportText(const CheckReport& report, bool bJson) {
    const FillTally& tally = report.tally;
    // Damage already found settles the verdict even if the check stopped early, while good needs a
    // complete run without an error. A check stopped halfway with only good blocks is therefore
    // neither, and is given as null; the same stop with bLostData set is faulty.
    const bool bFaulty = report.bLostData || !tally.AllGood();
    const bool bGood = !bFaulty && report.bComplete && !report.error;
    if (bJson) {
        std::string strWarnings = "[";
        for (std::size_t n = 0; n < report.warnings.size(); ++n) {
            if (n != 0) {
                strWarnings += ',';
            }
            strWarnings += JsonString(report.warnings[n]);
        }
        strWarnings += "]";
        // "total" is what was filled and "checked" what the tally has counted, so the two can
        // differ after a stop.
        return "{\"total\":" + std::to_string(report.qwTotal) +
               ",\"checked\":" + std::to_string(tally.Counted()) +
               ",\"bytes\":" + ClassBytesJson(tally) +
               ",\"usable_prefix\":" + std::to_string(tally.UsablePrefix()) +
               ",\"first_bad_offset\":" + JsonNumber(tally.firstBadOffset) +
               ",\"bad_ranges\":" + BadRangesJson(tally.ranges) +
               ",\"bad_ranges_count\":" + std::to_string(tally.qwRangeCount) + ",\"cache\":\"" +
               (report.bDirect ? "direct" : "dropped") + "\",\"seed\":\"" +
               std::to_string(report.qwSeed) + "\",\"verdict\":" + VerdictJson(bGood, bFaulty) +
               ",\"complete\":" + JsonBool(report.bComplete) +
               ",\"read_bytes_per_second\":" + JsonRate(report.readBytesPerSecond) +
               ",\"write_bytes_per_second\":" + JsonRate(report.writeBytesPerSecond) +
               ",\"warnings\":" + strWarnings + JsonError(report.error, report.strFolder) + "}\n";
    }
    std::string strText = std::string(report.bComplete ? "checked " : "partly checked ") +
                          ShownName(report.strFolder) + ": " + ByteCountText(tally.Counted()) +
                          " of " + ByteCountText(report.qwTotal) + " filled, seed " +
                          std::to_string(report.qwSeed) + "\n";
    // Unlike the probe's text, the check's lists classes and ranges even when all is good.
    strText += ClassLines(tally);
    strText += "usable prefix: " + ByteCountText(tally.UsablePrefix()) + "\n";
    strText += "first bad offset: " +
               (tally.firstBadOffset ? std::to_string(*tally.firstBadOffset) : "none") + "\n";
    strText += RangeLines(tally);
    strText += "read " + HumanRate(report.readBytesPerSecond) + ", written " +
               HumanRate(report.writeBytesPerSecond) +
               ", cache bypassed: " + (report.bDirect ? "direct" : "dropped") + "\n";
    for (const std::string& strWarning : report.warnings) {
        strText += "warning: " + strWarning + "\n";
    }
    // The order of the tests does not matter for a true verdict, as bGood already excludes
    // bFaulty; the last line is for a run that proved neither.
    strText += bGood     ? "verdict: good: every byte filled reads back as written\n"
               : bFaulty ? "verdict: faulty: the medium lost or altered data\n"
                         : "verdict: not known: the check did not finish\n";
    return strText;
}

// Uses the check's verdict rules, then adds a sentence naming the kind of damage, which both
// output forms carry.
std::string ProbeReportText(const ProbeReport& report, bool bJson) {
    const FillTally& tally = report.tally;
    const bool bFaulty = report.bLostData || !tally.AllGood();
    const bool bGood = !bFaulty && report.bComplete && !report.error;
    // The most specific finding is said first: a wrap before a loss beyond an offset, and that
    // before plain damage. Whoever sets wrapsOnto must set wrapsFrom too, since it is read without
    // a test of its own. With wrapsFrom 8000 and wrapsOnto 0 the text is "wraps onto offset 0:
    // data written at 8000 reads back there".
    std::string strSaying;
    if (bGood) {
        strSaying = "holds what it claims";
    } else if (report.wrapsOnto) {
        strSaying = "wraps onto offset " + std::to_string(*report.wrapsOnto) +
                    ": data written at " + std::to_string(*report.wrapsFrom) + " reads back there";
    } else if (report.lostBeyond) {
        strSaying = "data beyond about " + ByteCountText(*report.lostBeyond) + " is lost";
    } else if (bFaulty) {
        strSaying = "lost or altered data";
    } else {
        strSaying = "not known: the probe did not finish";
    }
    if (bJson) {
        // lost_beyond, wraps_from and wraps_onto are all written whichever sentence was chosen, so
        // a script can see findings the sentence passes over.
        return "{\"total\":" + std::to_string(report.qwTotal) +
               ",\"samples\":" + std::to_string(report.nSamples) +
               ",\"sample_bytes\":" + std::to_string(report.qwSampleBytes) +
               ",\"bytes\":" + ClassBytesJson(tally) +
               ",\"first_bad_offset\":" + JsonNumber(tally.firstBadOffset) +
               ",\"bad_ranges\":" + BadRangesJson(tally.ranges) +
               ",\"bad_ranges_count\":" + std::to_string(tally.qwRangeCount) +
               ",\"lost_beyond\":" + JsonNumber(report.lostBeyond) +
               ",\"wraps_from\":" + JsonNumber(report.wrapsFrom) +
               ",\"wraps_onto\":" + JsonNumber(report.wrapsOnto) + ",\"cache\":\"" +
               (report.bDirect ? "direct" : "dropped") +
               "\",\"verdict\":" + VerdictJson(bGood, bFaulty) +
               ",\"saying\":" + JsonString(strSaying) +
               ",\"tested\":\"file offsets\",\"seconds\":" + Fixed(report.seconds, 3) +
               JsonError(report.error, report.strFolder) + "}\n";
    }
    std::string strText =
        "probed " + ShownName(report.strFolder) + ": " + std::to_string(report.nSamples) +
        " samples of " + ByteCountText(report.qwSampleBytes) + " across " +
        ByteCountText(report.qwTotal) + " in " + Fixed(report.seconds, 1) + " s\n";
    // Classes and ranges are shown only if the tally holds something bad. A run that is faulty
    // through bLostData alone goes straight to the verdict line.
    if (!tally.AllGood()) {
        strText += ClassLines(tally);
        strText += RangeLines(tally);
    }
    strText += "verdict: " + strSaying + "\n";
    strText +=
        "This tested file offsets through the file system, not the device's raw sectors; "
        "vantor-cli --fill then --check writes and reads every byte for the full proof.\n";
    return strText;
}
