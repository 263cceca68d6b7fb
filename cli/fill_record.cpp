/*
 * Turns a fill's record and a check's progress into lines of text and back, and decides where the
 * copies of a record lie and which one counts. The parsers test the values against each other, so
 * damaged text gives nothing rather than a half-filled result. A record is kept twice: in the
 * state folder, replaced as a whole, and on the medium, in two slots written in turn. The run
 * number tells whether two copies belong to the same fill, and the sequence, raised at each save,
 * which is newer. Before an old fill is removed, RetireStateRecords leaves a mark that
 * FindFillRecord heeds.
 */
#include "cli/fill_record.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "cli/cli_args.h"
#include "platform/direct_file.h"
#include "platform/state_folder.h"

namespace {

constexpr char RECORD_FIRST_LINE[] = "vantor fill record 1";
constexpr char CHECK_FIRST_LINE[] = "vantor check progress 1";

// Doubles as their exact bits, so that a rate read back is the rate written.
std::string DoubleText(double value) {
    // The %a form is hexadecimal and loses no bits: 0.5 can come out as 0x1p-1, which strtod reads
    // back exactly.
    char szText[64];
    std::snprintf(szText, sizeof szText, "%a", value);
    return szText;
}

std::optional<double> ParseDouble(const std::string& strText) {
    if (strText.empty()) {
        return std::nullopt;
    }
    char* pEnd = nullptr;
    const double value = std::strtod(strText.c_str(), &pEnd);
    // The whole text must be used up, so "1.5x" is refused. The negated comparison also turns away
    // NaN, which a test for value < 0 would let through.
    if (pEnd != strText.c_str() + strText.size() || !(value >= 0)) {
        return std::nullopt;
    }
    return value;
}

// "key value" lines after the first; a key given twice keeps its last value, and "range"
// lines are gathered in order.
struct Fields {
    std::map<std::string, std::string> values;
    std::vector<std::string> ranges;

    // A missing key and a value that is no whole number both give nothing, so the callers refuse
    // them alike.
    std::optional<uint64_t> Number(const std::string& strKey) const {
        const auto it = values.find(strKey);
        return it == values.end() ? std::nullopt : ParseWholeNumber(it->second);
    }
    std::optional<std::string> Text(const std::string& strKey) const {
        const auto it = values.find(strKey);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

// Checks the shape of the text only: the first line, a space in each line and the closing "end".
// Keys that nobody asks for are kept without complaint, and what follows "end" is not read.
std::optional<Fields> SplitFields(const std::string& strText, const char* pszFirstLine) {
    std::istringstream lines(strText);
    std::string strLine;
    if (!std::getline(lines, strLine) || strLine != pszFirstLine) {
        return std::nullopt;
    }
    Fields fields;
    bool bEnded = false;
    while (std::getline(lines, strLine)) {
        if (strLine == "end") {
            bEnded = true;
            break;
        }
        // An empty value passes, since its line still has the space after the key: "filesystem "
        // gives an empty string.
        const std::size_t nSpace = strLine.find(' ');
        if (nSpace == std::string::npos) {
            return std::nullopt;
        }
        const std::string strKey = strLine.substr(0, nSpace);
        if (strKey == "range") {
            fields.ranges.push_back(strLine.substr(nSpace + 1));
        } else {
            fields.values[strKey] = strLine.substr(nSpace + 1);
        }
    }
    // A record cut short by a crash is no record.
    if (!bEnded) {
        return std::nullopt;
    }
    return fields;
}

// An FNV-1a hash of the folder's path, so that a state file's name stays short and plain.
std::string PathHash(const std::string& strPath) {
    // The hash names the state files and also forms a record's check line, so with another hash
    // the existing files would be neither found nor accepted. The product wraps modulo 2^64, as
    // unsigned arithmetic defines.
    uint64_t qwHash = 0xCBF29CE484222325ULL;
    for (const char c : strPath) {
        qwHash = (qwHash ^ static_cast<uint8_t>(c)) * 0x100000001B3ULL;
    }
    // Sixteen digits, padded with zeros, and the terminator. The fixed width lets a file name be
    // matched by its ending.
    char szHash[17];
    std::snprintf(szHash, sizeof szHash, "%016" PRIx64, qwHash);
    return szHash;
}

std::string HexText(const std::string& strText) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string strHex;
    for (const char c : strText) {
        // The cast comes before the shift because char may be signed: a byte above 127 would
        // otherwise index before the table. A line break, byte 10, becomes "0a".
        strHex += DIGITS[static_cast<uint8_t>(c) >> 4];
        strHex += DIGITS[static_cast<uint8_t>(c) & 15];
    }
    return strHex;
}

// The reverse of HexText, taking lower-case digits only. An odd length or any other character
// gives nothing, while empty text gives an empty string.
std::optional<std::string> FromHexText(const std::string& strHex) {
    if (strHex.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto digit = [](char c) -> int {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string strText;
    for (std::size_t n = 0; n < strHex.size(); n += 2) {
        const int nHigh = digit(strHex[n]);
        const int nLow = digit(strHex[n + 1]);
        if (nHigh < 0 || nLow < 0) {
            return std::nullopt;
        }
        // "41" gives 4 * 16 + 1 = 65, the letter A.
        strText += static_cast<char>(nHigh * 16 + nLow);
    }
    return strText;
}

// The order of the four numbers is the one ParseRange reads. The kind is stored as its number in
// the enum, so reordering BlockClass would change the meaning of saved progress.
std::string RangeText(const BadRange& range) {
    return std::to_string(range.qwOffset) + " " + std::to_string(range.qwBytes) + " " +
           std::to_string(static_cast<int>(range.kind)) + " " + std::to_string(range.qwBelongsAt);
}

std::optional<BadRange> ParseRange(const std::string& strText) {
    std::istringstream words(strText);
    std::string strOffset, strBytes, strKind, strBelongs, strExtra;
    // Exactly four words are taken: a fifth makes the second test succeed, and the range is
    // refused.
    if (!(words >> strOffset >> strBytes >> strKind >> strBelongs) || (words >> strExtra)) {
        return std::nullopt;
    }
    const auto offset = ParseWholeNumber(strOffset);
    const auto bytes = ParseWholeNumber(strBytes);
    const auto kind = ParseWholeNumber(strKind);
    const auto belongs = ParseWholeNumber(strBelongs);
    // The kind is bounded before the cast, so that no value outside the known classes gets into a
    // BadRange.
    if (!offset || !bytes || !kind || !belongs || *kind >= BLOCK_CLASS_COUNT) {
        return std::nullopt;
    }
    return BadRange{*offset, *bytes, static_cast<BlockClass>(*kind), *belongs};
}

// What --force leaves in the state folder in place of the old fill's record while it removes
// that fill: the fill the medium showed is going, whatever other mounts' records of the folder
// say.
constexpr std::string_view RETIRED_LINE = "vantor fill retired ";

std::string RetiredText(uint64_t qwRun) {
    return std::string(RETIRED_LINE) + std::to_string(qwRun) + "\n";
}

// The run a mark names; empty where the file is no such mark.
std::optional<uint64_t> RetiredRunAt(const std::string& strPath) {
    std::error_code error;
    const std::optional<std::string> strText =
        strPath.empty() ? std::nullopt : ReadSmallFile(strPath, error);
    // The closing line break proves the number whole: a mark for run 123 cut short after "12"
    // would otherwise name run 12.
    if (!strText || !strText->starts_with(RETIRED_LINE) || !strText->ends_with('\n')) {
        return std::nullopt;
    }
    // The prefix ends in a space, so the line break lies beyond it and the length cannot go below
    // zero. "vantor fill retired 7" with its line break leaves "7".
    return ParseWholeNumber(
        strText->substr(RETIRED_LINE.size(), strText->size() - RETIRED_LINE.size() - 1));
}

// Reads either copy: the medium's file with its two slots, or the state folder's, whose plain text
// is shorter than one slot and so counts as the first. No path, a failed read and no valid slot
// all give nothing.
std::optional<FillRecord> ReadRecordAt(const std::string& strPath) {
    if (strPath.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    const std::optional<std::string> strText = ReadSmallFile(strPath, error);
    return strText ? ParseRecordSlots(*strText) : std::nullopt;
}

}  // namespace

// The check line hashes all the text before it, so a new field has to be added above that line to
// be covered.
std::string FormatFillRecord(const FillRecord& record) {
    std::string strText = std::string(RECORD_FIRST_LINE) + "\n";
    strText += "run " + std::to_string(record.qwRun) + "\n";
    strText += "seed " + std::to_string(record.qwSeed) + "\n";
    strText += "piece " + std::to_string(record.qwPiece) + "\n";
    strText += "planned " + std::to_string(record.qwPlanned) + "\n";
    strText += "written " + std::to_string(record.qwWritten) + "\n";
    strText += std::string("complete ") + (record.bComplete ? "1" : "0") + "\n";
    strText += "write_seconds " + DoubleText(record.writeSeconds) + "\n";
    strText += std::string("cache ") + (record.bDirect ? "direct" : "dropped") + "\n";
    strText += "filesystem " + record.strFileSystem + "\n";
    strText += "sequence " + std::to_string(record.qwSequence) + "\n";
    // In hexadecimal: a folder's name may hold a line break, which would end the line.
    strText += "folder " + HexText(record.strFolder) + "\n";
    // A slot written part-way, or bytes the medium made up, do not pass for a record.
    strText += "check " + PathHash(strText) + "\n";
    strText += "end\n";
    return strText;
}

std::optional<FillRecord> ParseFillRecord(const std::string& strText) {
    const std::optional<Fields> fields = SplitFields(strText, RECORD_FIRST_LINE);
    // The last check line is the one that counts. The hash is taken up to and including the line
    // break before it, just as FormatFillRecord took it.
    const std::size_t nCheck = strText.rfind("\ncheck ");
    if (!fields || nCheck == std::string::npos ||
        fields->Text("check") != PathHash(strText.substr(0, nCheck + 1))) {
        return std::nullopt;
    }
    FillRecord record;
    const auto run = fields->Number("run");
    const auto seed = fields->Number("seed");
    const auto piece = fields->Number("piece");
    const auto planned = fields->Number("planned");
    const auto written = fields->Number("written");
    const auto complete = fields->Text("complete");
    const auto seconds = ParseDouble(fields->Text("write_seconds").value_or(""));
    const auto cache = fields->Text("cache");
    const auto sequence = fields->Number("sequence");
    // The fill divides offsets by the piece and goes on at block written / FILL_BLOCK_SIZE, so a
    // piece of 0 or a length that ends within a block must not get through. Written may equal
    // planned but not exceed it.
    if (!run || !sequence || !seed || !piece || !planned || !written || !complete || !seconds ||
        !cache || *piece < FILL_BLOCK_SIZE || *piece % FILL_BLOCK_SIZE != 0 ||
        *written % FILL_BLOCK_SIZE != 0 || *written > *planned ||
        (*complete != "0" && *complete != "1") || (*cache != "direct" && *cache != "dropped")) {
        return std::nullopt;
    }
    record.qwRun = *run;
    record.qwSeed = *seed;
    record.qwPiece = *piece;
    record.qwPlanned = *planned;
    record.qwWritten = *written;
    record.bComplete = *complete == "1";
    record.writeSeconds = *seconds;
    record.bDirect = *cache == "direct";
    // A missing file system or folder line is read as empty text, unlike the fields above. Only a
    // folder that is not valid hexadecimal refuses the record.
    record.strFileSystem = fields->Text("filesystem").value_or("");
    const std::optional<std::string> strFolder = FromHexText(fields->Text("folder").value_or(""));
    if (!strFolder) {
        return std::nullopt;
    }
    record.strFolder = *strFolder;
    record.qwSequence = *sequence;
    return record;
}

std::string FormatCheckProgress(const CheckProgress& progress) {
    const FillTally& tally = progress.tally;
    std::string strText = std::string(CHECK_FIRST_LINE) + "\n";
    strText += "run " + std::to_string(progress.qwRun) + "\n";
    strText += "seed " + std::to_string(progress.qwSeed) + "\n";
    strText += "total " + std::to_string(progress.qwTotal) + "\n";
    strText += "next " + std::to_string(tally.qwNextIndex) + "\n";
    // The keys come from BlockClassName, and ParseCheckProgress builds them the same way, so
    // renaming a class makes saved progress unreadable.
    for (std::size_t n = 0; n < BLOCK_CLASS_COUNT; ++n) {
        strText += std::string("bytes_") + BlockClassName(static_cast<BlockClass>(n)) + " " +
                   std::to_string(tally.bytes[n]) + "\n";
    }
    // The line is left out while nothing bad was found. The parser relies on that: first_bad must
    // be present exactly when range_count is not 0.
    if (tally.firstBadOffset) {
        strText += "first_bad " + std::to_string(*tally.firstBadOffset) + "\n";
    }
    strText += "range_count " + std::to_string(tally.qwRangeCount) + "\n";
    // Written even when no range was counted, since the parser refuses a text without it.
    strText += "last_range " + RangeText(tally.lastRange) + "\n";
    for (const BadRange& range : tally.ranges) {
        strText += "range " + RangeText(range) + "\n";
    }
    strText += "read_seconds " + DoubleText(progress.readSeconds) + "\n";
    strText += "read_bytes " + std::to_string(progress.qwReadBytes) + "\n";
    strText += std::string("cache ") + (progress.bDirect ? "direct" : "dropped") + "\n";
    strText += "end\n";
    return strText;
}

// Reads the fields first and then weighs them against each other. With next at 10, the classes
// must add up to ten blocks and the total must be at least that. With more ranges counted than
// BAD_RANGES_KEPT, exactly BAD_RANGES_KEPT of them must be listed.
std::optional<CheckProgress> ParseCheckProgress(const std::string& strText) {
    const std::optional<Fields> fields = SplitFields(strText, CHECK_FIRST_LINE);
    if (!fields) {
        return std::nullopt;
    }
    CheckProgress progress;
    FillTally& tally = progress.tally;
    const auto run = fields->Number("run");
    const auto seed = fields->Number("seed");
    const auto total = fields->Number("total");
    const auto next = fields->Number("next");
    const auto count = fields->Number("range_count");
    const auto last = ParseRange(fields->Text("last_range").value_or(""));
    const auto seconds = ParseDouble(fields->Text("read_seconds").value_or(""));
    const auto readBytes = fields->Number("read_bytes");
    const auto cache = fields->Text("cache");
    if (!run || !seed || !total || !next || !count || !last || !seconds || !readBytes || !cache) {
        return std::nullopt;
    }
    // Each class needs its own count, so progress saved before a class was added is refused rather
    // than read with a gap.
    for (std::size_t n = 0; n < BLOCK_CLASS_COUNT; ++n) {
        const auto bytes =
            fields->Number(std::string("bytes_") + BlockClassName(static_cast<BlockClass>(n)));
        if (!bytes) {
            return std::nullopt;
        }
        tally.bytes[n] = *bytes;
    }
    for (const std::string& strRange : fields->ranges) {
        const auto range = ParseRange(strRange);
        if (!range) {
            return std::nullopt;
        }
        tally.ranges.push_back(*range);
    }
    if (const auto firstBad = fields->Number("first_bad")) {
        tally.firstBadOffset = *firstBad;
    }
    tally.qwNextIndex = *next;
    tally.qwRangeCount = *count;
    tally.lastRange = *last;
    // What was counted is what came before the next block, and the kept ranges are the first
    // of those counted: a progress that says otherwise was not written by a check.
    if (tally.Counted() != *next * FILL_BLOCK_SIZE || *next * FILL_BLOCK_SIZE > *total ||
        tally.ranges.size() != std::min<uint64_t>(*count, BAD_RANGES_KEPT) ||
        tally.firstBadOffset.has_value() != (*count != 0)) {
        return std::nullopt;
    }
    progress.qwRun = *run;
    progress.qwSeed = *seed;
    progress.qwTotal = *total;
    progress.readSeconds = *seconds;
    progress.qwReadBytes = *readBytes;
    // Any word other than "direct" counts as dropped here, whereas ParseFillRecord refuses an
    // unknown one.
    progress.bDirect = *cache == "direct";
    return progress;
}

std::string CheckFileName(uint64_t nFile) {
    char szName[32];
    // Six digits are the least, not the most: 12 gives "000012.fill", and 1000000 gives seven
    // digits. The longest 64-bit number has 20 digits, which still fits the buffer.
    std::snprintf(szName, sizeof szName, "%06" PRIu64 ".fill", nFile);
    return szName;
}

// Decides which names in the fill folder belong to a fill. A fill started again removes what this
// accepts, so a looser test would delete files of the user's.
bool IsFillFileName(const std::string& strName) {
    if (strName == FILL_RECORD_NAME || strName == std::string(FILL_RECORD_NAME) + ".new") {
        return true;
    }
    constexpr std::string_view SUFFIX = ".fill";
    if (strName.size() < 6 + SUFFIX.size() || !strName.ends_with(SUFFIX)) {
        return false;
    }
    const std::string strDigits = strName.substr(0, strName.size() - SUFFIX.size());
    const auto number = ParseWholeNumber(strDigits);
    // Formatting the number again admits only the exact spelling: "0000012.fill" is refused,
    // because 12 is written "000012.fill".
    return number && CheckFileName(*number) == strName;
}

RecordPlaces RecordPlacesFor(const std::string& strRealFolder, const std::string& strFileSystem,
                             const std::optional<std::string>& strStateFolder) {
    RecordPlaces places;
    places.strMedium = strRealFolder + "/" + FILL_FOLDER_NAME + "/" + FILL_RECORD_NAME;
    // Without a state folder both paths stay empty, which the functions below take to mean that
    // there is no such copy.
    if (strStateFolder) {
        // FindFillRecord and RetireStateRecords look for this pattern by its start, "fill-", and
        // its end, the hash with ".record". The file system's part in between may differ from
        // mount to mount.
        const std::string strStem =
            *strStateFolder + "/fill-" + strFileSystem + "-" + PathHash(strRealFolder);
        places.strState = strStem + ".record";
        places.strCheck = strStem + ".check";
    }
    return places;
}

std::optional<FillRecord> ParseRecordSlots(const std::string& strText) {
    std::optional<FillRecord> newest;
    // A text shorter than one slot is read in a single pass, and anything beyond the second slot
    // is ignored.
    for (std::size_t nSlot = 0; nSlot * RECORD_SLOT_BYTES < strText.size() && nSlot < 2; ++nSlot) {
        std::string strSlot = strText.substr(nSlot * RECORD_SLOT_BYTES, RECORD_SLOT_BYTES);
        // Cuts the padding off at the first zero byte. Where there is none, find gives npos, and
        // the smaller value keeps the slot's full length.
        strSlot.resize(std::min(strSlot.size(), strSlot.find('\0')));
        const std::optional<FillRecord> record = ParseFillRecord(strSlot);
        // With valid slots of sequence 5 and 6 the second wins. If the write of 6 was broken off,
        // its check fails and 5 is used.
        if (record && (!newest || record->qwSequence > newest->qwSequence)) {
            newest = record;
        }
    }
    return newest;
}

std::error_code SaveFillRecord(const RecordPlaces& places, FillRecord& record) {
    // Raised in the caller's own record and not taken back if a write fails, so no number is used
    // twice within a run of saves.
    ++record.qwSequence;
    const std::string strText = FormatFillRecord(record);
    // A text that exactly fills the slot is refused too, which leaves at least one zero byte after
    // each record. Nothing has been written at this point.
    if (strText.size() >= RECORD_SLOT_BYTES) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    if (!places.strState.empty()) {
        // A failure here does not stop the save or reach the caller. The medium's copy then has
        // the higher sequence, and FindFillRecord prefers it.
        WriteFileAtomically(places.strState, strText);
    }
    std::string strSlot = strText;
    strSlot.resize(RECORD_SLOT_BYTES, '\0');
    std::error_code sizeError;
    const auto qwOnMedium = std::filesystem::file_size(places.strMedium, sizeError);
    // A file that is missing or cannot be measured is treated like one too short for two slots.
    if (sizeError || qwOnMedium < 2 * RECORD_SLOT_BYTES) {
        // The first save takes the room of both slots, while there is room.
        const std::error_code error = WriteFileInPlace(places.strMedium, 0, strSlot + strSlot);
        const std::size_t nSlash = places.strMedium.rfind('/');
        // Syncing the folder makes the new file's name last, not just its contents.
        SyncFolder(places.strMedium.substr(0, nSlash));
        return error;
    }
    // The slot is the sequence modulo 2, so each save overwrites the older copy: 7 goes to the
    // second slot while 6 stays whole in the first. A write broken off costs only the copy being
    // written.
    return WriteFileInPlace(places.strMedium, (record.qwSequence % 2) * RECORD_SLOT_BYTES, strSlot);
}

// Weighs the state folder's copy against the medium's. The two flags returned with the record tell
// whether it was taken from the medium and whether the medium holds a record of that same fill.
// CFill refuses to resume a fill with bytes written that the medium no longer shows.
std::optional<FoundRecord> FindFillRecord(const RecordPlaces& places,
                                          const std::string& strRealFolder,
                                          const std::optional<std::string>& strStateFolder) {
    const std::optional<FillRecord> onMedium = ReadRecordAt(places.strMedium);
    std::optional<FillRecord> inState = ReadRecordAt(places.strState);
    // A mark is looked for only where no record could be read, since both use the same path. It
    // ends the search: records from other mounts are not consulted.
    if (const std::optional<uint64_t> retired =
            inState ? std::nullopt : RetiredRunAt(places.strState)) {
        // A --force was removing that fill; a record of another on the medium is the new
        // fill's, where the state folder refused it.
        if (onMedium && onMedium->qwRun != *retired) {
            return FoundRecord{*onMedium, true, true};
        }
        return std::nullopt;
    }
    if (!inState && strStateFolder) {
        // The same folder on another mount, where the device number differs: the one of the
        // medium's fill, or else the newest.
        std::error_code error;
        for (const std::string& strName : FolderNames(*strStateFolder, error)) {
            if (!strName.starts_with("fill-") ||
                !strName.ends_with(PathHash(strRealFolder) + ".record")) {
                continue;
            }
            const std::optional<FillRecord> other = ReadRecordAt(*strStateFolder + "/" + strName);
            // Different paths can share a hash, so the full path stored in the record has the last
            // word.
            if (!other || other->strFolder != strRealFolder) {
                continue;
            }
            const bool bMediumsFill = onMedium && other->qwRun == onMedium->qwRun;
            if (!inState || bMediumsFill) {
                inState = other;
            }
            if (bMediumsFill) {
                break;
            }
        }
    }
    const bool bSameFill = inState && onMedium && onMedium->qwRun == inState->qwRun;
    if (inState) {
        // The medium's copy of the same fill is newer where the state folder refused a write.
        // One of another fill is not taken: a medium that silently dropped the newer fill's
        // writes still shows the older one.
        if (bSameFill && onMedium->qwSequence > inState->qwSequence) {
            return FoundRecord{*onMedium, true, true};
        }
        // With the state folder at sequence 9 and the medium at 8 or 9 the state folder's copy is
        // returned; with the medium at 10 the branch above is taken. Where the medium shows no
        // record or another run, the last flag is false.
        return FoundRecord{*inState, false, bSameFill};
    }
    if (onMedium) {
        return FoundRecord{*onMedium, true, true};
    }
    return std::nullopt;
}

// Has to run before the old fill's files are removed, because the run to retire is read from the
// medium's record. On an error CFill stops with those files still in place.
std::error_code RetireStateRecords(const RecordPlaces& places, const std::string& strRealFolder,
                                   const std::optional<std::string>& strStateFolder) {
    if (places.strState.empty() || !strStateFolder) {
        return {};
    }
    std::vector<std::string> paths{places.strState + ".new"};
    // With no readable record on the medium, the mark names run 0 and no other mount's record is
    // removed.
    const std::optional<FillRecord> onMedium = ReadRecordAt(places.strMedium);
    std::error_code error;
    for (const std::string& strName : FolderNames(*strStateFolder, error)) {
        const std::string strPath = *strStateFolder + "/" + strName;
        // This mount's own record is left out because the mark replaces it, and its ".new" file is
        // in the list already.
        if (strPath == places.strState || strPath == places.strState + ".new" ||
            !strName.starts_with("fill-") ||
            !strName.ends_with(PathHash(strRealFolder) + ".record")) {
            continue;
        }
        const std::optional<FillRecord> other = ReadRecordAt(strPath);
        // Records of another folder with the same hash, or of another run, stay: they may describe
        // a fill on a different medium.
        if (other && onMedium && other->strFolder == strRealFolder &&
            other->qwRun == onMedium->qwRun) {
            paths.push_back(strPath);
        }
    }
    // This mount's copy is replaced, not removed: with none here, another mount's record of
    // the folder (of another fill, or another medium at the same place) would be taken.
    std::error_code kept =
        WriteFileAtomically(places.strState, RetiredText(onMedium ? onMedium->qwRun : 0));
    bool bRemoved = false;
    for (const std::string& strPath : paths) {
        std::error_code existsError;
        if (!std::filesystem::exists(strPath, existsError)) {
            continue;
        }
        if (const std::error_code removeError = RemovePath(strPath)) {
            // The first error is the one returned, a failed mark before a failed removal, but the
            // remaining paths are still tried.
            kept = kept ? kept : removeError;
        } else {
            bRemoved = true;
        }
    }
    // One sync covers all the removals, and none is needed when nothing was there to remove.
    if (bRemoved) {
        SyncFolder(*strStateFolder);
    }
    return kept;
}
